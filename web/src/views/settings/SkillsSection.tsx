export { SkillsSection } from "../skills/SkillsSection";
