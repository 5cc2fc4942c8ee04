// The built-in agent: it runs inside the page, on a model of the local-model server.
import { reduceCommon, isLocalEvent } from "../../engine/reducer";
import { startLocalAgent } from "./agent";
import { ownToolRow } from "./tools";
import { reduceLocal } from "./reduce";
import { claudeModes } from "../../texts";
import { SIGN_PATHS } from "../../../../ui/signs";
import type { ChatAgentKind } from "../kind";
import "./icon.css";

export const localAgent: ChatAgentKind = {
  id: "local",
  reduce: (state, event) => (isLocalEvent(event) ? reduceCommon(state, event) : reduceLocal(state, event)),
  start(context) {
    const agent = startLocalAgent(context);
    return {
      send: (text) => agent.send(text),
      answer: (card, decision, reason) => agent.answer(card.id, decision, reason),
      interrupt: () => agent.interrupt(),
      setMode: (mode) => agent.setMode(mode),
      setModel: (model) => agent.setModel(model),
    };
  },
  title: "Modelo local",
  name: "El modelo",
  inSentence: "el modelo",
  lowSpace: "Queda poco espacio. Velto omitirá las salidas antiguas de herramientas para seguir.",
  vendor: "Ollama",
  mark: (size) => (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="#fff" strokeWidth={2.2} strokeLinecap="round" strokeLinejoin="round">
      {SIGN_PATHS.cpu}
    </svg>
  ),
  glyph: "◉",
  modes: claudeModes,
  models: (_state, localModels) => localModels,
  toolRow: ownToolRow,
  localModels: true,
  install: "curl -fsSL https://ollama.com/install.sh | sh",
  installWindows: null,
};
