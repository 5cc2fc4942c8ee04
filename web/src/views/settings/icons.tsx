// The settings' line icons: a 24-unit square, 1.8-unit round strokes, shown at 15 px.
import type { ReactNode } from "react";

function Line({ children, size = 15 }: { children: ReactNode; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      {children}
    </svg>
  );
}

export const PaletteIcon = () => (
  <Line>
    <path d="M12 3a9 9 0 1 0 0 18c1.1 0 1.8-.8 1.8-1.8 0-.5-.2-.9-.5-1.2-.3-.3-.5-.7-.5-1.2 0-1 .8-1.8 1.8-1.8H17a4 4 0 0 0 4-4c0-4.4-4-8-9-8z" />
    <circle cx="7.5" cy="11" r="1" />
    <circle cx="10.5" cy="7" r="1" />
    <circle cx="15" cy="7.5" r="1" />
  </Line>
);

export const PromptIcon = () => (
  <Line>
    <path d="M5 7l5 5-5 5" />
    <path d="M12 18h7" />
  </Line>
);

export const RobotIcon = () => (
  <Line>
    <rect x="4" y="8" width="16" height="11" rx="3" />
    <path d="M12 4v4" />
    <circle cx="12" cy="3.5" r="0.5" />
    <path d="M9 13v1M15 13v1" />
    <path d="M2 13v2M22 13v2" />
  </Line>
);

export const ChipIcon = () => (
  <Line>
    <rect x="6" y="6" width="12" height="12" rx="2" />
    <rect x="9.5" y="9.5" width="5" height="5" rx="1" />
    <path d="M9 2.5v3.5M15 2.5v3.5M9 18v3.5M15 18v3.5M2.5 9h3.5M2.5 15h3.5M18 9h3.5M18 15h3.5" />
  </Line>
);

export const StarIcon = () => (
  <Line>
    <path d="M12 3.5l2.6 5.3 5.8.8-4.2 4.1 1 5.8-5.2-2.7-5.2 2.7 1-5.8-4.2-4.1 5.8-.8z" />
  </Line>
);

export const CloseIcon = () => (
  <Line size={16}>
    <path d="M6 6l12 12M18 6L6 18" />
  </Line>
);

export const RefreshIcon = ({ spinning }: { spinning: boolean }) => (
  <span className={spinning ? "spin settings-spin" : "settings-spin"}>
    <Line size={14}>
      <path d="M20 12a8 8 0 1 1-2.3-5.7" />
      <path d="M20 4v5h-5" />
    </Line>
  </span>
);
