// The usage meter in the header: context, the plan's first window and the
// chat's cost; a click opens the panel with context, plan and times.
import { useEffect, useState, type ReactNode } from "react";
import type { AgentKind } from "../../../state/records";
import type { ChatState, RateLimits } from "../engine/types";
import { formatAge, formatCost, formatDuration, formatPercent, formatReset, formatTokens, shortWindowLabel } from "../format";
import { levelColor } from "../display";
import { T } from "../texts";
import { chatAgent, defaultAgent } from "../agents";

/** The meter's three values. */
export function meterValues(state: ChatState, agent: AgentKind, limits: RateLimits | undefined) {
  const ctx = state.context;
  const ratio = ctx && ctx.window ? ctx.used / ctx.window : undefined;
  // An agent without a plan costs nothing.
  const paid = (chatAgent(agent) ?? defaultAgent).plan !== undefined;
  const plan = paid ? limits?.windows[0] : undefined;
  const cost = !paid ? 0 : state.items.reduce((sum, i) => (i.kind === "result" ? sum + i.costUsd : sum), 0);
  return { ctx, ratio, plan, cost };
}

/** A ticking clock while `on`. */
export function useNow(on: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!on) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [on]);
  return on ? now : Date.now();
}

function Ring({ ratio }: { ratio?: number }) {
  const r = 6;
  const c = 2 * Math.PI * r;
  return (
    <svg className={"meter-ring" + (ratio !== undefined ? " tone-" + levelColor(ratio) : "")} width={16} height={16} viewBox="0 0 16 16" aria-hidden="true">
      <circle cx="8" cy="8" r={r} className="ring-track" />
      {ratio !== undefined ? (
        <circle cx="8" cy="8" r={r} className="ring-fill" strokeDasharray={`${Math.min(1, Math.max(0, ratio)) * c} ${c}`} transform="rotate(-90 8 8)" />
      ) : null}
    </svg>
  );
}

function Bar({ ratio, min = 0, small }: { ratio: number; min?: number; small?: boolean }) {
  const pct = Math.max(min, Math.min(1, ratio)) * 100;
  return (
    <span className={"meter-bar" + (small ? " small" : "") + " tone-" + levelColor(ratio)}>
      <span style={{ width: pct + "%" }} />
    </span>
  );
}

function Section({ title, aside, children }: { title: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="meter-section">
      <div className="meter-section-head">
        <span className="meter-section-title">{title}</span>
        {aside ? <span className="meter-aside">{aside}</span> : null}
      </div>
      {children}
    </section>
  );
}

/** One figure of the times grid; `live` while it counts up. */
function Figure({ label, value, live }: { label: string; value: string; live?: boolean }) {
  return (
    <div className={live ? "live" : undefined}>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

/** An address shown without its http or https scheme and trailing slashes. */
export function shownAddress(url: string): string {
  return url.replace(/^https?:\/\//i, "").replace(/\/+$/, "");
}

export function UsageMeter({
  state,
  agent,
  limits,
  serverUrl,
  open,
  onToggle,
}: {
  state: ChatState;
  agent: AgentKind;
  limits: RateLimits | undefined;
  serverUrl: string;
  open: boolean;
  onToggle: (open: boolean) => void;
}) {
  const { ctx, ratio, plan, cost } = meterValues(state, agent, limits);
  const running = state.timing.turnStartedAt !== undefined;
  const now = useNow(open || running);
  return (
    <div className="meter-wrap" data-menu-root="">
      <button type="button" className="meter-button" title={T.meterTip} aria-expanded={open} onClick={() => onToggle(!open)}>
        {!ctx && !plan && !(cost > 0) ? (
          <>
            <Ring />
            <span className="head-label">{T.usage}</span>
          </>
        ) : null}
        {ctx ? (
          <span className="meter-part">
            <Ring ratio={ratio ?? 0} />
            <span>{ratio !== undefined ? formatPercent(ratio) : formatTokens(ctx.used)}</span>
          </span>
        ) : null}
        {plan ? (
          <span className="meter-part">
            <span className="text-ink-3">{shortWindowLabel(plan.label)}</span>
            <Bar ratio={plan.utilization} min={0.04} small />
            <span>{formatPercent(plan.utilization)}</span>
          </span>
        ) : null}
        {cost > 0 ? <span className="meter-part">{formatCost(cost)}</span> : null}
      </button>
      {open ? <MeterPanel state={state} agent={agent} limits={limits} serverUrl={serverUrl} now={now} cost={cost} ratio={ratio} /> : null}
    </div>
  );
}

function MeterPanel({
  state,
  agent,
  limits,
  serverUrl,
  now,
  cost,
  ratio,
}: {
  state: ChatState;
  agent: AgentKind;
  limits: RateLimits | undefined;
  serverUrl: string;
  now: number;
  cost: number;
  ratio: number | undefined;
}) {
  const kind = chatAgent(agent) ?? defaultAgent;
  const ctx = state.context;
  const t = state.timing;
  return (
    <div className="meter-panel popup" role="dialog" aria-label={T.meterTip}>
      <Section title={T.context} aside={ctx?.window ? T.windowOf(formatTokens(ctx.window)) : undefined}>
        {ctx ? (
          <>
            <div className="meter-big">{formatTokens(ctx.used)}</div>
            <div className="meter-sub">{ctx.window ? T.ofTokens(formatTokens(ctx.window), formatPercent(ratio ?? 0)) : T.tokens}</div>
            <Bar ratio={ratio ?? 0} />
            <p className="meter-note">{ratio !== undefined && ratio >= 0.8 ? kind.lowSpace : T.contextHolds(kind.inSentence)}</p>
          </>
        ) : (
          <p className="meter-note">{T.contextLater}</p>
        )}
      </Section>
      {kind.plan === undefined ? (
        <Section title={T.localModel} aside={shownAddress(serverUrl)}>
          <p className="meter-note">{T.localNote}</p>
        </Section>
      ) : (
        <Section
          title={kind.plan + (limits?.plan ? ` · ${limits.plan}` : "")}
          aside={limits ? T.updatedAgo(formatAge(now - limits.receivedAt)) : undefined}
        >
          {limits && limits.windows.length ? (
            <div className="meter-windows">
              {limits.windows.map((w, i) => (
                <div key={i} className="meter-window">
                  <div className="meter-window-head">
                    <span>{w.label}</span>
                    <span>{formatPercent(w.utilization)}</span>
                  </div>
                  <Bar ratio={w.utilization} />
                  {w.resetsAt !== undefined ? <div className="meter-sub">{formatReset(w.resetsAt, now)}</div> : null}
                </div>
              ))}
            </div>
          ) : (
            <p className="meter-note">{T.planLater(kind.title)}</p>
          )}
          {limits?.reached ? <p className="meter-note limit">{T.limitReached}</p> : null}
        </Section>
      )}
      <Section title={T.times} aside={t.turns > 0 ? T.turns(t.turns) : undefined}>
        {t.startedAt !== undefined ? (
          <dl className="meter-grid">
            {t.turnStartedAt !== undefined ? <Figure label={T.turnNow} value={formatDuration(Math.max(0, now - t.turnStartedAt))} live /> : null}
            {t.lastTurnMs !== undefined ? <Figure label={T.lastTurn} value={formatDuration(t.lastTurnMs)} /> : null}
            {t.lastTtftMs !== undefined ? <Figure label={T.firstReply} value={formatDuration(t.lastTtftMs)} /> : null}
            <Figure label={T.busy(kind.name)} value={formatDuration(t.busyMs)} />
            <Figure label={T.chatOpen} value={formatDuration(Math.max(0, now - t.startedAt))} />
            <Figure label={T.cost} value={cost > 0 ? formatCost(cost) : T.noCost} />
          </dl>
        ) : (
          <p className="meter-note">{T.sendToMeasure}</p>
        )}
      </Section>
    </div>
  );
}
