// What a failure means, in the person's words: ssh, curl and the system
// report in English, and often at length; the page leads with one Spanish
// sentence of what happened and what to do, and keeps their text below it.

export interface Failure {
  /** One Spanish sentence: what happened and what to do; null when nothing can be said beyond the text. */
  lead: string | null;
  /** The text as it came, when it says more than the lead. */
  detail: string | null;
}

export interface FailureContext {
  /** The machine as the person named it (else the text's own host is named). */
  machine?: string;
  /** The lead for a text that no rule knows and that is not Spanish already. */
  fallback?: string;
}

/** `name` is the machine as the person knows it, else the host the text names, else null. */
type Say = (m: RegExpMatchArray, name: (fromText?: string) => string | null) => string;

const MiB = 1024 * 1024;

/** The machine at the head of a sentence. */
const subject = (name: string | null) => name ?? "El equipo";
/** " {name}" after a noun ("del servidor pi"), or nothing when there is no name. */
const named = (name: string | null, join = " ") => (name ? join + name : "");

/** `[host]:port` as ssh writes a host with a port, shown as `host:port`. */
const plainHost = (h: string) => h.replace(/^\[([^\]]+)\]:(\d+)$/, "$1:$2");

const RULES: [RegExp, Say][] = [
  // ssh
  [
    /REMOTE HOST IDENTIFICATION HAS CHANGED|Host key for (\S+) has changed/,
    (m, name) => {
      const text = m.input ?? "";
      const host = /Host key for (\S+) has changed/.exec(text)?.[1] ?? /-R "([^"]+)"/.exec(text)?.[1];
      const command = /(ssh-keygen -f "[^"\n]*" -R "[^"\n]*")/.exec(text)?.[1] ?? (host ? `ssh-keygen -R "${host}"` : "ssh-keygen -R");
      return `La clave del servidor${named(name(host))} ha cambiado: si sabes que lo reinstalaron, borra la antigua con «${command}» y vuelve a intentarlo; si no, no te conectes, alguien podría hacerse pasar por él.`;
    },
  ],
  [/Host key verification failed/, (_m, name) => `No se pudo comprobar la clave del servidor${named(name())}: conéctate una vez con ssh desde una terminal para aceptarla.`],
  [/Could not resolve hostname ([^:\s]+)/, (m) => `No se encuentra el equipo «${m[1]}»: revisa el nombre y tu conexión a la red.`],
  [
    /connect to host (\S+) port (\d+): Connection refused/,
    (m, name) => `${subject(name(m[1]))} no acepta conexiones ssh en el puerto ${m[2]}: revisa el puerto y que su servidor ssh esté en marcha.`,
  ],
  [
    /connect to host (\S+) port \d+: (?:Connection|Operation) timed out|Connection to \S+ port \d+ timed out|Connection timed out during banner exchange/,
    (m, name) => `${subject(name(m[1] ?? /Connection to (\S+) port/.exec(m.input ?? "")?.[1]))} no responde: comprueba que está encendido y al alcance de tu red.`,
  ],
  [/connect to host (\S+) port \d+: (?:No route to host|Network is unreachable)/, (m, name) => `No hay camino de red hasta ${name(m[1]) ?? "el equipo"}: comprueba tu conexión.`],
  [
    /^([^\s:]+): Permission denied \(|Permission denied \(|Too many authentication failures/,
    (m, name) => `${subject(name(m[1]?.replace(/^[^@]*@/, "")))} no aceptó el inicio de sesión: ninguna llave sirvió y hace falta la contraseña.`,
  ],
  [
    /kex_exchange_identification|Connection closed by (\S+) port \d+|Connection reset by (\S+) port \d+/,
    (m, name) => `${subject(name(m[1] ?? m[2]))} cortó la conexión antes de iniciar la sesión: vuelve a intentarlo y, si se repite, revisa su servidor ssh.`,
  ],
  [/Control socket connect|mux_client_|master (?:is )?not running/, (_m, name) => `Se perdió la conexión compartida con ${name() ?? "el equipo"}: vuelve a intentarlo.`],
  [/Bad owner or permissions on (\S+)/, (m) => `ssh no quiere usar ${m[1]}: otros pueden cambiarlo; quítales el permiso (chmod go-w ${m[1]}).`],
  [/Bad configuration option|\/\.ssh\/config line \d+/, () => "La configuración de ssh (~/.ssh/config) tiene un error: corrige la línea que dice el mensaje."],
  [/^ssh terminó con código 255$/, (_m, name) => `ssh no pudo conectar${named(name(), " con ")} y no dijo por qué: vuelve a intentarlo.`],
  [/^no se pudo preparar la carpeta de conexiones ssh$/, () => "No se pudo preparar la carpeta de las conexiones ssh en /tmp: revisa que tu carpeta personal sea tuya y que /tmp admita carpetas."],
  [/expected u16/, (_m, name) => `El puerto${named(name(), " de ")} no es válido (va de 1 a 65535): quita el equipo y añádelo con el puerto correcto.`],

  // Starting programs and terminals
  [/failed to spawn \S+: (.+): No such file or directory/, (m) => `La carpeta ${m[1]} ya no existe: ¿la moviste o la borraste?`],
  [/failed to spawn \S+: (.+): Not a directory/, (m) => `${m[1]} no es una carpeta.`],
  [/failed to spawn \S+: (.+): Permission denied/, (m) => `No tienes permiso para entrar en ${m[1]}.`],
  [/failed to spawn (\S+): No such file or directory/, (m) => `No se encontró el programa ${m[1]} en este equipo: revisa que esté instalado y su nombre.`],
  [/failed to spawn (\S+): Permission denied/, (m) => `No se puede ejecutar ${m[1]}: no tiene permiso de ejecución.`],
  [/failed to openpty/, () => "El sistema no pudo abrir una terminal más: cierra alguna que no uses y vuelve a intentarlo."],

  // Folders a shell could not enter
  [/cd: (.+): No such file or directory|cd: no such file or directory: (.+)/, (m) => `La carpeta ${(m[1] ?? m[2]).trim()} no existe.`],
  [/cd: (.+): Not a directory|cd: not a directory: (.+)/, (m) => `${(m[1] ?? m[2]).trim()} no es una carpeta.`],
  [/cd: (.+): Permission denied|cd: permission denied: (.+)/, (m) => `No tienes permiso para entrar en ${(m[1] ?? m[2]).trim()}.`],
  [/cd: can't cd to (.+)/, (m) => `No se puede entrar en ${m[1].trim()}: no existe o no tienes permiso.`],

  // The local model server (curl's words)
  [/Failed to connect to (\S+) port (\d+)/, (m) => `Nada responde en ${m[1]}:${m[2]}: comprueba que Ollama esté en marcha y que la dirección sea la suya.`],
  [/Could not resolve host: (\S+)/, (m) => `No se encuentra el servidor «${m[1]}»: revisa la dirección.`],
  [/(?:Connection|Operation) timed out after|Timeout was reached/, () => "El servidor de modelos no respondió a tiempo: comprueba que esté en marcha y al alcance."],
  [/transfer closed with outstanding read data remaining|Transferred a partial file/, () => "El servidor de modelos cortó la respuesta a medias: vuelve a intentarlo y, si se repite, revisa el servidor."],
  [
    /response line longer than (\d+) bytes/,
    (m) => `El servidor de modelos mandó una línea de más de ${Math.round(Number(m[1]) / MiB)} MiB y se dejó de leer la respuesta: vuelve a intentarlo.`,
  ],
  [/Empty reply from server/, () => "El servidor cerró la conexión sin responder: comprueba que la dirección sea la de Ollama."],
  [/Recv failure|Send failure|Connection reset by peer/, () => "Se cortó la conexión con el servidor de modelos: vuelve a intentarlo."],
  [
    /^Ollama respondió \d+: .*model ["'“]?([^"'”\s]+)["'”]? not found/,
    (m) => `El servidor no tiene el modelo «${m[1]}»: elige otro o descárgalo con «ollama pull ${m[1]}».`,
  ],
  [/^Ollama respondió (\d+):/, (m) => `El servidor de modelos respondió con un error (${m[1]}).`],
  [/stream did not contain valid UTF-8/, () => "El servidor de modelos mandó texto que no es UTF-8 válido."],

  // The system's own words
  [/No such file or directory/, () => "No existe ese archivo o carpeta."],
  [/Permission denied/, () => "Falta el permiso para hacerlo."],
  [/No space left on device/, () => "El disco está lleno: libera espacio y vuelve a intentarlo."],
];

const SPANISH = new Set(
  "se el la los las del por para una pudo puede carpeta equipo sesión código contraseña incorrecta conectó terminó existe respondió válido debe empezar dirección ejecución modelo programa ningún ninguna ya".split(" "),
);

/** Whether a line reads as Spanish (two of its words, paths left out, are Spanish). */
function spanish(line: string): boolean {
  const words = line
    .split(/\s+/)
    .filter((w) => !w.includes("/"))
    .flatMap((w) => w.toLowerCase().split(/[^\p{L}]+/u));
  return words.filter((w) => SPANISH.has(w)).length >= 2;
}


/** The lead and the text kept below it, for a failure's text as it came. */
export function explainFailure(raw: string, where: FailureContext = {}): Failure {
  const text = raw.trim();
  if (!text) return { lead: where.fallback ?? null, detail: null };
  const name = (fromText?: string) => where.machine ?? (fromText ? plainHost(fromText) : null);
  for (const [pattern, say] of RULES) {
    const m = pattern.exec(text);
    if (m) return { lead: say(m, name), detail: text };
  }
  const nl = text.indexOf("\n");
  const first = nl < 0 ? text : text.slice(0, nl);
  if (spanish(first)) {
    const rest = nl < 0 ? "" : text.slice(nl + 1).trim();
    return { lead: first, detail: rest || null };
  }
  return { lead: where.fallback ?? null, detail: text };
}

/** The lead, or else the text itself: one line for places with room for one. */
export function failureLine(raw: string, where: FailureContext = {}): string {
  const f = explainFailure(raw, where);
  return f.lead ?? f.detail ?? "";
}

/** What a tab opened in a project whose folder is gone says, with the machine named when it is remote. */
export function folderGoneText(path: string, machine: string | null): string {
  return `La carpeta ${path} ya no existe${machine ? ` en ${machine}` : ""}: ¿la moviste o la borraste? Aquí no se puede trabajar hasta que vuelva.`;
}
