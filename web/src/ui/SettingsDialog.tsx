// The settings dialog lives with its sections in views/settings.
export { SettingsDialog } from "../views/settings/SettingsDialog";
