// Every text the chat tab shows, in one place, so that the view and its
// checks read the same words; an agent's own names and notes are in its
// record (./agents).

export const T = {
  // Header
  hereChip: (local: string) => `desde ${local}`,
  hereTip: (local: string, machine: string) => `Claude corre en ${local}; archivos y comandos en ${machine}`,
  remoteMachineFallback: "el equipo remoto",
  status: { starting: "Iniciando", idle: "Listo", working: "Trabajando", awaiting: "Pide permiso", exited: "Sesión terminada" },

  // Start screen
  whatDo: (project: string) => `¿Qué hacemos en ${project}?`,
  thisProject: "este proyecto",
  remoteFallbackName: "Remoto",
  pickerLabel: "Agente",
  runClaudeOn: "Ejecutar Claude en",
  whereSwitch: "Dónde se ejecuta Claude",
  hereYes: (machine: string) => `Usa tu Claude; archivos y comandos siguen en ${machine}.`,
  hereNo: (machine: string) => `Necesita Claude instalado en ${machine}.`,
  suggestions: [
    { chip: "Explicar el proyecto", text: "Explícame cómo está organizado este proyecto y cuáles son sus piezas principales." },
    { chip: "Revisar cambios", text: "Revisa los cambios sin commit (git diff) y dime si ves problemas." },
    { chip: "Buscar bugs", text: "Busca posibles bugs en " },
    { chip: "Escribir tests", text: "Escribe tests para " },
  ],
  conversations: "Conversaciones",
  seeAll: "Ver todas",
  seeLess: "Ver menos",
  search: "Buscar",
  groups: { today: "Hoy", yesterday: "Ayer", week: "Esta semana", before: "Antes" },
  untitled: "Conversación",
  resume: "Retomar",
  resumeRow: (title: string) => `Retomar: ${title}`,
  removeRecord: "Quitar del historial",
  noRecords: "Tus conversaciones de este proyecto aparecerán aquí para retomarlas.",
  noMatches: (q: string) => `Nada coincide con “${q}”.`,

  // Transcript
  resumedTitle: "Conversación retomada",
  resumedText: (agent: string) => `${agent} recuerda todo lo anterior. Los mensajes previos no se muestran aquí; escribe para continuar.`,
  working: (agent: string) => `${agent} está trabajando…`,
  retrying: (agent: string) => `${agent} vuelve a intentarlo tras un error:`,
  stopUnanswered: (agent: string) => `${agent} no responde a «Detener».`,
  endSession: "Terminar la sesión",
  endSessionTip: (title: string) => `Termina el proceso de ${title}; después, escribe para seguir la conversación.`,
  sessionEnded: "La sesión terminó. Escribe para continuar la conversación.",
  copyReply: "Copiar respuesta",
  copied: "Copiado",
  retry: "Reintentar",
  thinkingLive: "Pensando…",
  thinkingDone: "Razonamiento",
  resultError: "Error",
  login: "Iniciar sesión",
  install: "Instalar",

  // Tool groups
  actions: (n: number) => (n === 1 ? "1 acción" : `${n} acciones`),
  awaitingPermission: "esperando permiso",
  denied: "rechazado",
  error: "error",
  noOutput: "Sin salida",
  moreLines: (n: number) => (n === 1 ? "+1 línea más" : `+${n} líneas más`),
  seeDiff: (file: string) => `Ver diff de ${file}`,
  toolLabels: {
    Read: "Leer",
    Edit: "Editar",
    Write: "Escribir",
    writeLines: (n: number) => (n === 1 ? "Escribir 1 línea" : `Escribir ${n} líneas`),
    Bash: "Ejecutar",
    Grep: "Buscar",
    Glob: "Buscar archivos",
    WebFetch: "Abrir web",
    WebSearch: "Buscar en la web",
    TodoWrite: "Tareas",
    Task: "Subagente",
    brainSearch: "Buscar en el cerebro",
    brainRead: "Leer nota",
    brainWrite: "Guardar en el cerebro",
  },
  pending: (n: number) => `${n} pendientes`,

  // Permission card
  wants: (agent: string, verb: string) => `${agent} quiere ${verb}`,
  verbs: { edit: "editar", write: "crear o sobrescribir", bash: "ejecutar un comando", fetch: "abrir", use: (tool: string) => `usar ${tool}` },
  denyMore: "Rechazar…",
  allow: "Permitir",
  enterHint: "⏎",
  reasonPlaceholder: (agent: string) => `¿Por qué? ${agent} lo tendrá en cuenta (opcional)`,
  cancel: "Cancelar",
  deny: "Rechazar",
  acceptEditsSession: "Aceptar ediciones en esta sesión",
  allowAlways: "Permitir siempre",
  allowAlwaysRule: (tool: string, rule?: string) => (rule ? `Permitir siempre ${tool}(${rule})` : `Permitir siempre ${tool}`),
  outcomeDenied: "Rechazado",
  outcomeAlways: "Permitido siempre",
  outcomeAllowed: "Permitido",

  // Question card
  otherAnswer: "Otra respuesta…",
  customAnswer: "Respuesta personalizada",
  prevQuestion: "Pregunta anterior",
  nextQuestion: "Pregunta siguiente",
  skip: "Omitir",
  continue: "Continuar",
  send: "Enviar",
  answered: "Respondido",
  answeredWith: (answers: string[]) => `Respondido: ${answers.join(" · ")}`,

  // Usage meter
  meterTip: "Contexto, uso del plan y tiempos",
  usage: "Uso",
  context: "Contexto",
  windowOf: (w: string) => `ventana de ${w}`,
  ofTokens: (w: string, pct: string) => `de ${w} tokens · ${pct}`,
  tokens: "tokens",
  contextHolds: (agent: string) => `Todo lo que ${agent} tiene presente: mensajes, archivos leídos y resultados de herramientas.`,
  contextLater: "Aparecerá con la primera respuesta.",
  localModel: "Modelo local",
  localNote: "Corre en tu servidor Ollama, con el agente de Velto: sin límites de plan ni coste por uso.",
  updatedAgo: (age: string) => `actualizado hace ${age}`,
  limitReached: "Llegaste al límite del plan.",
  planLater: (title: string) => `${title} lo informa junto con las respuestas; aparecerá en cuanto llegue.`,
  times: "Tiempos",
  turns: (n: number) => (n === 1 ? "1 turno" : `${n} turnos`),
  turnNow: "Turno en curso",
  lastTurn: "Último turno",
  firstReply: "Primera respuesta",
  busy: (agent: string) => `${agent} trabajando`,
  chatOpen: "Chat abierto",
  cost: "Coste",
  noCost: "—",
  sendToMeasure: "Envía un mensaje para empezar a medir.",

  // Formats
  resetDone: "ya se reinició",
  resetIn: (d: string) => `se reinicia en ${d}`,
  resetOn: (day: string, time: string) => `se reinicia el ${day}, ${time}`,
  defaultModel: "Predeterminado",
  now: "ahora",

  // History and terminal menus
  history: "Historial",
  terminal: "Terminal",
  terminalTip: "Abrir una terminal del proyecto a la derecha",
  moreTerminal: "Más opciones de terminal",
  projectTerminal: "Terminal del proyecto",
  shellIn: (project: string) => `Un shell en ${project}`,
  followInTerminal: "Seguir esta conversación en la terminal",
  opensWith: (command: string) => `Abre ${command} con este chat`,
  sendFirst: "Envía un mensaje primero",

  // Composer
  placeholder: "Escribe un mensaje… (@ para archivos, / para comandos)",
  messageLabel: "Mensaje",
  loadingFiles: "Cargando archivos…",
  noResults: (q: string) => `Sin resultados para “${q}”`,
  filesFooter: "Menciona un archivo del proyecto · ↑↓ y ⏎",
  commandsFooter: (title: string) => `Skills de Velto y comandos de ${title} · ↑↓ y ⏎`,
  skillsFooter: "Skills de Velto · ↑↓ y ⏎",
  tagBuiltin: "Velto",
  tagOwn: "Tuya",
  modeTip: "Permisos",
  modeFallback: "Modo",
  modelTip: "Modelo",
  sendBtn: "Enviar",
  stop: "Detener",
  stopTip: "Detener (Esc)",

  // Mascot
  moods: { idle: "tranquila", listening: "escuchando", thinking: "pensando", happy: "contenta" },
  mascotLabel: (mood: string) => `Mascota de la IA: ${mood}. Haz clic para saludarla`,
} as const;

export interface MenuEntry {
  key: string;
  name: string;
  tag: string;
}

export const claudeModes: MenuEntry[] = [
  { key: "manual", name: "Preguntar", tag: "Pide permiso para cambios" },
  { key: "acceptEdits", name: "Aceptar ediciones", tag: "Edita sin preguntar" },
  { key: "plan", name: "Planificar", tag: "Solo lee y propone" },
  { key: "auto", name: "Auto", tag: "Actúa sin pedir permiso" },
];

export const claudeModels: MenuEntry[] = [
  { key: "opus", name: "Opus", tag: "El más capaz" },
  { key: "sonnet", name: "Sonnet", tag: "Equilibrado" },
  { key: "haiku", name: "Haiku", tag: "Rápido" },
];

/** Spanish short weekday and month names, written out so that no locale data is needed. */
export const weekdaysShort = ["dom", "lun", "mar", "mié", "jue", "vie", "sáb"];
export const monthsShort = ["ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sept", "oct", "nov", "dic"];
