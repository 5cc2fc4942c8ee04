// "Apariencia": the theme, chosen on three miniature windows.
import { useId } from "react";
import { useWorkspace, useWorkspaceApi } from "../../ui/services";
import type { ThemeSetting } from "../../state/records";
import { GroupCard, SectionHeading } from "../../ui/blocks";
import { themeHint } from "./texts";

const MINI = {
  light: { page: "#fafafa", side: "#eceef1", line: "#dcdfe4", ink: "#c9ccd3", accent: "#4078f2" },
  dark: { page: "#16181d", side: "#1c1f26", line: "#2a2e37", ink: "#4a505c", accent: "#61afef" },
};

const OPTIONS: { value: ThemeSetting; label: string }[] = [
  { value: "system", label: "Sistema" },
  { value: "light", label: "Claro" },
  { value: "dark", label: "Oscuro" },
];

function Miniature({ c }: { c: (typeof MINI)["light"] }) {
  const bar = (x: number, y: number, w: number, fill: string, opacity = 1) => (
    <rect x={x} y={y} width={w} height={3} rx={1.5} fill={fill} opacity={opacity} />
  );
  return (
    <g>
      <rect width={120} height={76} fill={c.page} />
      <rect width={34} height={76} fill={c.side} />
      <circle cx={6} cy={6} r={1.8} fill="#ff5f57" />
      <circle cx={11} cy={6} r={1.8} fill="#febc2e" />
      <circle cx={16} cy={6} r={1.8} fill="#28c840" />
      {bar(5, 15, 18, c.ink)}
      {bar(5, 22, 22, c.accent, 0.8)}
      {bar(5, 29, 15, c.ink)}
      <rect x={34} y={12} width={86} height={0.8} fill={c.line} />
      {bar(44, 22, 40, c.ink)}
      {bar(44, 29, 62, c.ink, 0.7)}
      {bar(44, 36, 52, c.ink, 0.7)}
      <rect x={42} y={56} width={70} height={12} rx={4} fill={c.side} stroke={c.line} strokeWidth={0.8} />
    </g>
  );
}

function Thumbnail({ value }: { value: ThemeSetting }) {
  const clip = useId();
  return (
    <svg className="settings-thumb" viewBox="0 0 120 76" preserveAspectRatio="none" aria-hidden="true">
      {value === "dark" ? <Miniature c={MINI.dark} /> : <Miniature c={MINI.light} />}
      {value === "system" ? (
        <>
          <clipPath id={clip}>
            <polygon points="66,0 120,0 120,76 54,76" />
          </clipPath>
          <g clipPath={`url(#${clip})`}>
            <Miniature c={MINI.dark} />
          </g>
        </>
      ) : null}
    </svg>
  );
}

export function AppearanceSection() {
  const ws = useWorkspaceApi();
  const theme = useWorkspace((s) => s.settings.theme);
  const systemTheme = useWorkspace((s) => s.systemTheme);
  return (
    <>
      <SectionHeading>Tema</SectionHeading>
      <GroupCard>
        <div className="settings-themes" role="radiogroup" aria-label="Tema">
          {OPTIONS.map((o) => (
            <button
              key={o.value}
              role="radio"
              aria-checked={theme === o.value}
              className={"settings-theme" + (theme === o.value ? " selected" : "")}
              onClick={() => ws.getState().updateSettings({ theme: o.value })}
            >
              <Thumbnail value={o.value} />
              <span className="settings-theme-label">{o.label}</span>
            </button>
          ))}
        </div>
        <p className="settings-hint">{themeHint(theme, systemTheme)}</p>
      </GroupCard>
    </>
  );
}
