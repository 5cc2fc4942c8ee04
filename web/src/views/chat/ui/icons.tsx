// The agents' icons.
import type { AgentKind } from "../../../state/records";
import { SIGN_PATHS } from "../../../ui/signs";

/** The agent's square icon: claude's star, codex's prompt, the local agent's chip. */
export function AgentIcon({ agent, size = 20 }: { agent: AgentKind; size?: number }) {
  const inner = Math.round(size * 0.62);
  return (
    <span className={"agent-icon agent-" + agent} style={{ width: size, height: size, borderRadius: Math.max(4, Math.round(size * 0.26)) }} aria-hidden="true">
      {agent === "claude" ? (
        <svg width={inner} height={inner} viewBox="0 0 24 24" stroke="#fff" strokeWidth={2.6} strokeLinecap="round">
          <path d="M12 2.5v19M2.5 12h19M5.3 5.3l13.4 13.4M18.7 5.3 5.3 18.7" />
        </svg>
      ) : agent === "codex" ? (
        <svg width={inner} height={inner} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2.6} strokeLinecap="round" strokeLinejoin="round">
          <path d="m5 7 5 5-5 5M13 18h6" />
        </svg>
      ) : (
        <svg width={inner} height={inner} viewBox="0 0 24 24" fill="none" stroke="#fff" strokeWidth={2.2} strokeLinecap="round" strokeLinejoin="round">
          {SIGN_PATHS.cpu}
        </svg>
      )}
    </span>
  );
}
