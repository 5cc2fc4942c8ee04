import { describe, expect, it } from "vitest";
import { explainFailure, failureLine } from "./failures";

const CHANGED_KEY = `@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@
@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @
@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@
IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!
Someone could be eavesdropping on you right now (man-in-the-middle attack)!
It is also possible that a host key has just been changed.
The fingerprint for the ED25519 key sent by the remote host is
SHA256:nBuLL+ZGpnk1XTQ8sGAhNc8dBUP8nRMm2CRMiE8w56o.
Please contact your system administrator.
Add correct host key in /home/ana/.ssh/known_hosts to get rid of this message.
Offending ED25519 key in /home/ana/.ssh/known_hosts:3
  remove with:
  ssh-keygen -f "/home/ana/.ssh/known_hosts" -R "[10.0.0.5]:2222"
Host key for [10.0.0.5]:2222 has changed and you have requested strict checking.
Host key verification failed.`;

describe("explainFailure", () => {
  // [raw text, machine name or none, the lead (or a pattern it must match)]
  it.each<[string, string | undefined, string | RegExp]>([
    // ssh
    [CHANGED_KEY, undefined, /^La clave del servidor 10\.0\.0\.5:2222 ha cambiado: .*«ssh-keygen -f "\/home\/ana\/\.ssh\/known_hosts" -R "\[10\.0\.0\.5\]:2222"»/],
    [CHANGED_KEY, "Servidor", /^La clave del servidor Servidor ha cambiado/],
    ["Host key for pi has changed and you have requested strict checking.\nHost key verification failed.", undefined, /^La clave del servidor pi ha cambiado: .*«ssh-keygen -R "pi"»/],
    ["Host key verification failed.", "Servidor", /^No se pudo comprobar la clave del servidor Servidor:/],
    ["Host key verification failed.", undefined, /^No se pudo comprobar la clave del servidor:/],
    ["Control socket connect(/tmp/velto-ssh-0/abc): Connection refused", undefined, /^Se perdió la conexión compartida con el equipo/],
    ["Connection timed out during banner exchange", undefined, /^El equipo no responde:/],
    ["ssh: Could not resolve hostname nohost.invalid: Name or service not known", undefined, /^No se encuentra el equipo «nohost\.invalid»/],
    ["ssh: connect to host 127.0.0.1 port 1: Connection refused", undefined, /^127\.0\.0\.1 no acepta conexiones ssh en el puerto 1:/],
    ["ssh: connect to host pi.local port 22: Connection timed out", "Pi", /^Pi no responde:/],
    ["Connection timed out during banner exchange\nConnection to 10.255.255.1 port 22 timed out", undefined, /^10\.255\.255\.1 no responde:/],
    ["ssh: connect to host 10.1.1.1 port 22: No route to host", undefined, /^No hay camino de red hasta 10\.1\.1\.1/],
    ["velto-test-pass@127.0.0.1: Permission denied (publickey,password).", undefined, /^127\.0\.0\.1 no aceptó el inicio de sesión/],
    ["kex_exchange_identification: read: Connection reset by peer\nConnection reset by 127.0.0.1 port 2222", "Pi", /^Pi cortó la conexión antes de iniciar la sesión/],
    ["Bad owner or permissions on /home/ana/.ssh/config", undefined, /^ssh no quiere usar \/home\/ana\/\.ssh\/config/],
    ["ssh terminó con código 255", "Pi", /^ssh no pudo conectar con Pi y no dijo por qué/],
    ["invalid args `remote` for command `list_dirs`: invalid value: 70000, expected u16", "Pi", /^El puerto de Pi no es válido/],
    // starting programs and terminals
    ["failed to spawn /bin/bash: /home/ana/gone: No such file or directory", undefined, "La carpeta /home/ana/gone ya no existe: ¿la moviste o la borraste?"],
    ["failed to spawn /bin/bash: /etc/passwd: Not a directory", undefined, "/etc/passwd no es una carpeta."],
    ["failed to spawn fish: No such file or directory", undefined, /^No se encontró el programa fish en este equipo/],
    ["No se pudo iniciar el agente: failed to spawn claude: No such file or directory", undefined, /^No se encontró el programa claude/],
    ["failed to openpty: No space left on device", undefined, /^El sistema no pudo abrir una terminal más/],
    // folders a shell could not enter
    ["sh: line 1: cd: /srv/x: No such file or directory", undefined, "La carpeta /srv/x no existe."],
    ["sh: 1: cd: can't cd to /srv/x", undefined, /^No se puede entrar en \/srv\/x: no existe o no tienes permiso/],
    ["cd: permission denied: /root", undefined, "No tienes permiso para entrar en /root."],
    // the local model server
    ["Failed to connect to localhost port 11434 after 0 ms: Couldn't connect to server", undefined, /^Nada responde en localhost:11434: comprueba que Ollama esté en marcha/],
    ["Could not resolve host: ollama.lan", undefined, /^No se encuentra el servidor «ollama\.lan»/],
    ["Operation timed out after 300000 milliseconds with 1234 bytes received", undefined, /^El servidor de modelos no respondió a tiempo/],
    ["transfer closed with outstanding read data remaining", undefined, /^El servidor de modelos cortó la respuesta a medias/],
    ["response line longer than 16777216 bytes", undefined, /^El servidor de modelos mandó una línea de más de 16 MiB/],
    ['Ollama respondió 404: model "chat:1b" not found, try pulling it first', undefined, /^El servidor no tiene el modelo «chat:1b»: .*ollama pull chat:1b/],
    ["Ollama respondió 500: llama runner process has terminated", undefined, "El servidor de modelos respondió con un error (500)."],
  ])("%s (%s)", (raw, machine, lead) => {
    const f = explainFailure(raw, { machine });
    if (typeof lead === "string") expect(f.lead).toBe(lead);
    else expect(f.lead).toMatch(lead);
    // The text as it came stays, whole.
    expect(f.detail).toBe(raw);
  });

  it("keeps a Spanish text as its own lead, with the lines below it as the detail", () => {
    expect(explainFailure("Contraseña incorrecta.")).toEqual({ lead: "Contraseña incorrecta.", detail: null });
    expect(explainFailure("ssh terminó con código 3")).toEqual({ lead: "ssh terminó con código 3", detail: null });
    const login = "El inicio de sesión en pi terminó con código 7 antes de empezar el trabajo: revisa sus archivos.\nbash: no job control in this shell";
    expect(explainFailure(login)).toEqual({ lead: login.split("\n")[0], detail: "bash: no job control in this shell" });
  });

  it("leads with the place's own sentence for a text no rule knows", () => {
    expect(explainFailure("something odd happened", { fallback: "No se pudo listar la carpeta." })).toEqual({
      lead: "No se pudo listar la carpeta.",
      detail: "something odd happened",
    });
    expect(explainFailure("something odd happened")).toEqual({ lead: null, detail: "something odd happened" });
    // An English text with a path that looks Spanish is not taken for Spanish.
    expect(explainFailure("open /home/la/el: odd").lead).toBeNull();
    expect(failureLine("something odd")).toBe("something odd");
    expect(failureLine("failed to spawn fish: No such file or directory")).toMatch(/^No se encontró el programa fish/);
  });
});
