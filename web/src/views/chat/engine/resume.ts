// Resume ids reach a command line and a store file name: only plain ids pass.
const RESUME_ID = /^[A-Za-z0-9-]{1,128}$/;

export const RESUME_ID_REFUSED = "La conversación que se quiere retomar tiene un identificador no válido.";

export function isValidResumeId(id: string): boolean {
  return RESUME_ID.test(id);
}
