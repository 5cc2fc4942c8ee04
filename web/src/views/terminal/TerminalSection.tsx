// "Terminal": the shell of new local terminals, the font size, and a preview
// in the terminals' colours of the effective theme.
import { useWorkspace, useWorkspaceApi } from "../../ui/services";
import { effectiveTheme } from "../../state/workspace";
import { GroupCard, Row, SectionHeading } from "../../ui/blocks";
import { LineIcon } from "../../ui/icons";
import { fontSteps, PALETTES } from "./look";

/** The section's icon in the settings' column. */
export const PromptIcon = () => (
  <LineIcon>
    <path d="M5 7l5 5-5 5" />
    <path d="M12 18h7" />
  </LineIcon>
);

export function TerminalSection() {
  const ws = useWorkspaceApi();
  const shell = useWorkspace((s) => s.settings.shell);
  const fontSize = useWorkspace((s) => s.settings.fontSize);
  const theme = useWorkspace(effectiveTheme);
  const steps = fontSteps(fontSize);
  const p = PALETTES[theme];
  return (
    <>
      <SectionHeading>General</SectionHeading>
      <GroupCard>
        <Row label="Shell" hint="Se aplica a las terminales nuevas.">
          <input
            className="settings-field settings-shell"
            aria-label="Shell"
            placeholder="/bin/zsh"
            spellCheck={false}
            value={shell}
            onChange={(e) => ws.getState().updateSettings({ shell: e.target.value })}
          />
        </Row>
        <Row label="Tamaño de letra">
          <div className="settings-stepper">
            <button aria-label="Más pequeña" disabled={!steps.smaller} onClick={() => ws.getState().updateSettings({ fontSize: fontSize - 1 })}>
              −
            </button>
            <span className="settings-stepper-value">{fontSize} px</span>
            <button aria-label="Más grande" disabled={!steps.larger} onClick={() => ws.getState().updateSettings({ fontSize: fontSize + 1 })}>
              +
            </button>
          </div>
        </Row>
      </GroupCard>
      <SectionHeading>Vista previa</SectionHeading>
      <div
        className="settings-preview"
        data-testid="terminal-preview"
        style={{ background: p.background, color: p.foreground, fontSize: `${fontSize}px` }}
      >
        <div>
          <span style={{ color: p.green }}>~/proyectos/velto</span> <span style={{ color: p.blue }}>main</span>{" "}
          <span style={{ color: p.magenta }}>❯</span> git status
        </div>
        <div>En la rama main</div>
        <div>
          Cambios: <span style={{ color: p.red }}>modificado: src/App.tsx</span>
        </div>
        <div>
          <span style={{ color: p.green }}>~/proyectos/velto</span> <span style={{ color: p.magenta }}>❯</span>{" "}
          <span className="settings-cursor" style={{ background: p.cursor, color: p.background }}>
            {" "}
          </span>
        </div>
      </div>
    </>
  );
}
