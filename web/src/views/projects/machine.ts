// The add-machine form's checks of the ssh target and the port, and a
// machine header's tooltip.

export const TARGET_DASH = "El destino no puede empezar por «-»: ssh lo leería como una opción.";
export const TARGET_SPACE = "El destino no puede llevar espacios ni caracteres de control.";
export const PORT_RANGE = "El puerto tiene que estar entre 1 y 65535.";

/** Why a trimmed ssh target cannot be added, or null when it can. */
export function targetProblem(target: string): string | null {
  if (target.startsWith("-")) return TARGET_DASH;
  // White space (Unicode's included) and control characters would split or bend the ssh command line.
  if (/[\s\p{Cc}\p{Cf}\u2028\u2029]/u.test(target)) return TARGET_SPACE;
  return null;
}

/** The port field keeps only the digits typed into it. */
export const portDigits = (text: string) => text.replace(/[^0-9]/g, "");

/** The port of the field: none when empty; a problem for 0 and anything above 65535. */
export function readPort(field: string): { port?: number; problem?: string } {
  if (field === "") return {};
  const port = Number(field);
  if (!Number.isInteger(port) || port < 1 || port > 65535) return { problem: PORT_RANGE };
  return { port };
}

/** A machine header's tooltip: "ssh {target}", with " -p {port}" when it has one (0 counts as none). */
export const machineTip = (m: { target: string; port?: number }) => `ssh ${m.target}${m.port ? ` -p ${m.port}` : ""}`;
