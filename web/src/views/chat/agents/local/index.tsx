// The built-in agent: it runs inside the page, on a model of the local-model server.
import { reduceCommon, isLocalEvent } from "../../engine/reducer";
import { startLocalAgent } from "../../local/agent";
import { reduceLocal } from "../../local/reduce";
import { claudeModes } from "../../texts";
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
  // A chip.
  mark: (size) => (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="#fff" strokeWidth={2.2} strokeLinecap="round" strokeLinejoin="round">
      <rect x="6.5" y="6.5" width="11" height="11" rx="1.5" />
      <path d="M9.5 3.5v3M14.5 3.5v3M9.5 17.5v3M14.5 17.5v3M3.5 9.5h3M3.5 14.5h3M17.5 9.5h3M17.5 14.5h3" />
    </svg>
  ),
  glyph: "◉",
  modes: claudeModes,
  models: (_state, localModels) => localModels,
  localModels: true,
  install: "curl -fsSL https://ollama.com/install.sh | sh",
  installWindows: null,
};
