// An agent's square icon: its record's mark on its colour.
import { chatAgent, defaultAgent } from ".";

export function AgentIcon({ agent, size = 20 }: { agent: string; size?: number }) {
  const inner = Math.round(size * 0.62);
  return (
    <span className={"agent-icon agent-" + agent} style={{ width: size, height: size, borderRadius: Math.max(4, Math.round(size * 0.26)) }} aria-hidden="true">
      {(chatAgent(agent) ?? defaultAgent).mark(inner)}
    </span>
  );
}
