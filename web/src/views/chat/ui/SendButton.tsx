// The composer's button: send the text, or stop the turn while the agent works.
import { T } from "../texts";
import { Sign } from "../../../ui/signs";

export function SendButton({ busy, canSend, onSend, onStop }: { busy: boolean; canSend: boolean; onSend: () => void; onStop: () => void }) {
  return busy ? (
    <button type="button" className="send-btn stop" title={T.stopTip} onClick={onStop}>
      <Sign name="stop" size={12} />
      {T.stop}
    </button>
  ) : (
    <button type="button" className="send-btn" disabled={!canSend} onClick={onSend}>
      <Sign name="up" size={13} />
      {T.sendBtn}
    </button>
  );
}
