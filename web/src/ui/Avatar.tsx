import { avatarLetter, colorFromName } from "../state/records";

/** A project's letter on its colour (or the colour of the title when it has none). */
export function Avatar({ title, color, size = 16 }: { title: string; color?: string; size?: number }) {
  return (
    <span
      className="avatar"
      style={{ width: size, height: size, fontSize: Math.round(size * 0.6), background: color || colorFromName(title) }}
      aria-hidden="true"
    >
      {avatarLetter(title)}
    </span>
  );
}
