// "Skills": its content comes with the skills of the interface.
export function SkillsSection() {
  return <p className="settings-note">La lista de skills llega con la próxima versión de Velto.</p>;
}
