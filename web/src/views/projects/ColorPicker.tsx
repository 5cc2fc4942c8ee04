// The colour picker under a project's avatar: the palette, a random colour and
// the system's colour chooser.
import { useEffect, useRef } from "react";
import { useWorkspace, useWorkspaceApi } from "../../ui/services";
import { PALETTE, randomColor } from "../../state/records";

export interface PickerPlace {
  projectId: string;
  top: number;
  left: number;
}

/** Under the avatar (6 px below it), but no lower than the window's height less 130. */
export function placeUnder(rect: { bottom: number; left: number }, windowHeight: number): { top: number; left: number } {
  return { top: Math.min(rect.bottom + 6, windowHeight - 130), left: rect.left };
}

export function ColorPicker({ place, onClose }: { place: PickerPlace; onClose: () => void }) {
  const ws = useWorkspaceApi();
  const color = useWorkspace((s) => s.projects.find((p) => p.id === place.projectId)?.color ?? "#888888");
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [onClose]);

  const set = (c: string) => ws.getState().setProjectColor(place.projectId, c);
  return (
    <div ref={ref} className="color-picker" style={{ top: place.top, left: place.left }} role="dialog" aria-label="Cambiar color">
      <div className="swatches">
        {PALETTE.map((c) => (
          <button
            key={c}
            className={"swatch" + (c === color.toLowerCase() ? " chosen" : "")}
            style={{ background: c }}
            aria-label={`Color ${c}`}
            aria-pressed={c === color.toLowerCase()}
            onClick={() => {
              set(c);
              onClose();
            }}
          />
        ))}
      </div>
      <div className="picker-actions">
        <button className="btn ghost" onClick={() => set(randomColor())}>
          Aleatorio
        </button>
        <label className="custom-color" title="Color personalizado">
          <span>Otro…</span>
          <input type="color" value={/^#[0-9a-f]{6}$/i.test(color) ? color.toLowerCase() : "#888888"} onChange={(e) => set(e.target.value)} />
        </label>
      </div>
    </div>
  );
}
