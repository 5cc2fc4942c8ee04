// The agents' marks, drawn in the current colour at the size asked for.
import type { AgentKind } from "../../state/records";

export function AgentIcon({ agent, size = 28 }: { agent: AgentKind; size?: number }) {
  const common = { width: size, height: size, viewBox: "0 0 24 24", "aria-hidden": true as const, className: "agent-icon agent-icon-" + agent };
  if (agent === "claude") {
    return (
      <svg {...common} fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round">
        <path d="M12 3v18M3 12h18M5.6 5.6l12.8 12.8M18.4 5.6 5.6 18.4" />
      </svg>
    );
  }
  if (agent === "codex") {
    return (
      <svg {...common} fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinejoin="round" strokeLinecap="round">
        <path d="M12 2.8 20 7.4v9.2L12 21.2 4 16.6V7.4z" />
        <path d="m9 10 2.2 2L9 14M13 14.5h3" />
      </svg>
    );
  }
  return (
    <svg {...common} fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinejoin="round" strokeLinecap="round">
      <rect x="5" y="5" width="14" height="14" rx="3" />
      <path d="M9 2.5V5M15 2.5V5M9 19v2.5M15 19v2.5M2.5 9H5M2.5 15H5M19 9h2.5M19 15h2.5" />
      <circle cx="12" cy="12" r="2.5" />
    </svg>
  );
}
