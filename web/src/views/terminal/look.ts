// The terminal's fonts and its two palettes.
import type { Theme } from "../../state/records";

// The macOS monospace fonts first; on Linux the Debian-packaged look-alikes
// (DejaVu Sans Mono is the family Menlo grew from, Liberation Mono matches
// Courier New's metrics), then the generic family.
export const TERMINAL_FONTS = '"SF Mono", Menlo, Monaco, "DejaVu Sans Mono", "Courier New", "Liberation Mono", monospace';

export interface Palette {
  background: string;
  foreground: string;
  cursor: string;
  selectionBackground: string;
  black: string;
  red: string;
  green: string;
  yellow: string;
  blue: string;
  magenta: string;
  cyan: string;
  white: string;
  brightBlack: string;
  brightRed: string;
  brightGreen: string;
  brightYellow: string;
  brightBlue: string;
  brightMagenta: string;
  brightCyan: string;
  brightWhite: string;
}

export const PALETTES: Record<Theme, Palette> = {
  dark: {
    background: "#16181d",
    foreground: "#d7dae0",
    cursor: "#d7dae0",
    selectionBackground: "#3a4150",
    black: "#1e2127",
    red: "#e06c75",
    green: "#98c379",
    yellow: "#d19a66",
    blue: "#61afef",
    magenta: "#c678dd",
    cyan: "#56b6c2",
    white: "#abb2bf",
    brightBlack: "#5c6370",
    brightRed: "#e06c75",
    brightGreen: "#98c379",
    brightYellow: "#e5c07b",
    brightBlue: "#61afef",
    brightMagenta: "#c678dd",
    brightCyan: "#56b6c2",
    brightWhite: "#ffffff",
  },
  light: {
    background: "#fafafa",
    foreground: "#383a42",
    cursor: "#526eff",
    selectionBackground: "#d5dbe5",
    black: "#383a42",
    red: "#e45649",
    green: "#50a14f",
    yellow: "#c18401",
    blue: "#4078f2",
    magenta: "#a626a4",
    cyan: "#0184bc",
    white: "#a0a1a7",
    brightBlack: "#696c77",
    brightRed: "#e45649",
    brightGreen: "#50a14f",
    brightYellow: "#c18401",
    brightBlue: "#4078f2",
    brightMagenta: "#a626a4",
    brightCyan: "#0184bc",
    brightWhite: "#ffffff",
  },
};

/** A palette in whole-screen reverse video: the default colours trade places, the cursor stays seen. */
export const reversed = (p: Palette): Palette => ({ ...p, background: p.foreground, foreground: p.background, cursor: p.background });

/** Only web addresses open, and only through the system's opener. */
export function isWebLink(uri: string): boolean {
  try {
    const u = new URL(uri);
    return u.protocol === "http:" || u.protocol === "https:";
  } catch {
    return false;
  }
}

export const FONT_MIN = 10;
export const FONT_MAX = 22;

/** The font size stepper's two buttons: each usable only while it moves the size toward or within 10 to 22. */
export const fontSteps = (size: number) => ({ smaller: size > FONT_MIN, larger: size < FONT_MAX });
