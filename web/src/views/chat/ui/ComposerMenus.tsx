// The composer's mode and model menus: one open at a time (the tab's open
// menu), each kept within the composer; a pick closes it and gives the text
// its focus back.
import { useLayoutEffect, useRef, useState } from "react";
import { modelLabel } from "../format";
import { checkedKey } from "../display";
import { T, type MenuEntry } from "../texts";
import { Sign } from "../../../ui/signs";
import { useOutsidePress } from "./usePopover";

type ComposerMenu = "mode" | "model";

const MENU_WIDTH = 224;

/** What the two menus list, which entry each checks and what a pick does. */
export interface MenuChoices {
  modes: readonly MenuEntry[];
  mode: string | undefined;
  onMode: (mode: string) => void;
  models: readonly MenuEntry[];
  model: string | undefined;
  onModel: (model: string) => void;
}

export function ComposerMenus({
  choices,
  menu,
  setMenu,
  focusText,
}: {
  choices: MenuChoices;
  /** The open menu of the tab (the composer's own or another). */
  menu: string | null;
  setMenu: (menu: string | null) => void;
  focusText: () => void;
}) {
  const { modes, mode, onMode, models, model, onModel } = choices;
  const modeEntry = modes.find((m) => m.key === mode);
  const modelEntry = models.find((m) => m.key === (model ?? ""));
  const menuProps = (which: ComposerMenu, apply: (key: string) => void) => ({
    open: menu === which,
    onToggle: () => setMenu(menu === which ? null : which),
    close: () => setMenu(null),
    onPick: (key: string) => {
      setMenu(null);
      apply(key);
      focusText();
    },
  });
  return (
    <>
      <MenuButton
        label={modeEntry ? modeEntry.name : T.modeFallback}
        tip={T.modeTip}
        warn={(mode ?? "manual") !== "manual"}
        entries={modes}
        checked={mode}
        icon="shield"
        {...menuProps("mode", onMode)}
      />
      <MenuButton
        label={modelEntry ? modelEntry.name : modelLabel(model)}
        tip={T.modelTip}
        entries={models}
        checked={checkedKey(models, model ?? "")}
        icon="spark"
        {...menuProps("model", onModel)}
      />
    </>
  );
}

function MenuButton({
  label,
  tip,
  warn,
  open,
  onToggle,
  close,
  entries,
  checked,
  onPick,
  icon,
}: {
  label: string;
  tip: string;
  warn?: boolean;
  open: boolean;
  onToggle: () => void;
  close: () => void;
  entries: readonly MenuEntry[];
  checked: string | undefined;
  onPick: (key: string) => void;
  icon: "shield" | "spark";
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: 0, width: MENU_WIDTH });
  useOutsidePress(open, ref, close);
  useLayoutEffect(() => {
    if (!open || !ref.current) return;
    // Keep the menu within the composer: its left edge, and in a composer narrower than the menu its width.
    const composer = ref.current.closest(".composer") as HTMLElement | null;
    if (!composer) return;
    const c = composer.getBoundingClientRect();
    const b = ref.current.getBoundingClientRect();
    const width = Math.min(MENU_WIDTH, c.width);
    const want = Math.min(b.left, c.right - width);
    setPlace({ left: Math.max(c.left, want) - b.left, width });
  }, [open]);
  return (
    <div className="menu-wrap" ref={ref}>
      <button type="button" className={"bar-btn" + (warn ? " warn" : "")} title={tip} aria-expanded={open} onClick={onToggle}>
        <Sign name={icon} size={13} />
        <span className="bar-label">{label}</span>
        <Sign name="chevronDown" size={11} />
      </button>
      {open ? (
        <ul className="popup bar-menu" role="menu" style={place}>
          {entries.map((e) => (
            <li key={e.key}>
              <button type="button" role="menuitemradio" aria-checked={e.key === checked} className="menu-row" onClick={() => onPick(e.key)}>
                <span className="menu-name">{e.name}</span>
                <span className="menu-tag">{e.tag}</span>
                {e.key === checked ? (
                  <span className="menu-check">
                    <Sign name="check" size={13} />
                  </span>
                ) : null}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
