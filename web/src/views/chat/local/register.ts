// Puts the built-in agent into the chat engine under the agent id "local".
import { registerPageAgent } from "../engine/controller";
import { localAgentKind } from "./agent";

registerPageAgent("local", localAgentKind);
