// claude's chat of a tab: its stream-JSON process, with the skills section as
// its system prompt, the transcript of a resumed conversation, here mode's
// edits allowed at once and its rate limits read into the plan limits.
import { claudeTranscript } from "../../../../lib/commands";
import { planLimits } from "../../engine/store";
import { claudeLimits } from "./limits";
import { isObject, obj, type Json } from "../../engine/json";
import { skillsHook } from "../../engine/environment";
import type { AgentChat, AgentChatContext } from "../../engine/types";
import {
  controlRequest,
  controlResponse,
  itemsFromTranscript,
  modeAfterAlways,
  permissionAnswer,
  questionAnswer,
  stripHerePrefix,
  userTurn,
} from "./protocol";

export function startClaudeChat(ctx: AgentChatContext): AgentChat {
  const { options } = ctx;
  const here = options.here === true;
  const remote = options.remote ?? null;
  // The skills section is prepared beside the connection step.
  const skills = skillsHook().section(options.cwd, remote, ctx.connected).catch(() => undefined);

  // Earlier turns are shown when the chat showed nothing as it opened (not after a restart).
  if (options.resume !== undefined && !ctx.showsItems) {
    const resume = options.resume;
    ctx.connected
      .then(() => claudeTranscript(here ? "/" : options.cwd, resume, here ? null : remote))
      .then(
        (text) => {
          if (typeof text === "string" && text) ctx.emit({ type: "local/history", items: itemsFromTranscript(text) });
        },
        () => {},
      );
  }

  return {
    async prepare(start) {
      const section = await skills;
      if (section) start.systemPrompt = section;
      else delete start.systemPrompt;
    },
    line(raw) {
      let line = raw as Json;
      if (here) {
        line = stripHerePrefix(line);
        const request = obj(line.request);
        const tool = request.tool_name;
        if (
          line.type === "control_request" &&
          request.subtype === "can_use_tool" &&
          (tool === "Edit" || tool === "Write") &&
          ctx.state().permissionMode === "acceptEdits" &&
          typeof line.request_id === "string"
        ) {
          ctx.write(controlResponse(line.request_id, { behavior: "allow", updatedInput: isObject(request.input) ? request.input : {} }));
          return;
        }
      }
      if (line.type === "rate_limit_event") {
        const limits = claudeLimits(line, Date.now());
        if (limits) planLimits.setState({ [ctx.agent]: limits });
        return;
      }
      ctx.emit(line);
    },
    send: (text) => ctx.write(userTurn(text)),
    answer(card, decision, reason) {
      ctx.write(controlResponse(card.id, permissionAnswer(card, decision, reason)));
      // "Aceptar ediciones en esta sesión" switches claude's mode: the chat shows the new one.
      const mode = decision === "always" ? modeAfterAlways(card.suggestions) : undefined;
      if (mode !== undefined) {
        options.permissionMode = mode;
        ctx.emit({ type: "local/mode", mode });
      }
    },
    answerQuestion: (card, answers) => ctx.write(controlResponse(card.id, questionAnswer(card, answers))),
    interrupt: () => ctx.write(controlRequest({ subtype: "interrupt" })),
    setMode: (mode) => ctx.write(controlRequest({ subtype: "set_permission_mode", mode })),
    setModel: (model) => ctx.write(controlRequest({ subtype: "set_model", model })),
  };
}
