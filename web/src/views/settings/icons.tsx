// The settings dialog's own line icons: "Apariencia" in the column, and closing.
import { LineIcon } from "../../ui/icons";

export const PaletteIcon = () => (
  <LineIcon>
    <path d="M12 3a9 9 0 1 0 0 18c1.1 0 1.8-.8 1.8-1.8 0-.5-.2-.9-.5-1.2-.3-.3-.5-.7-.5-1.2 0-1 .8-1.8 1.8-1.8H17a4 4 0 0 0 4-4c0-4.4-4-8-9-8z" />
    <circle cx="7.5" cy="11" r="1" />
    <circle cx="10.5" cy="7" r="1" />
    <circle cx="15" cy="7.5" r="1" />
  </LineIcon>
);

export const CloseIcon = () => (
  <LineIcon size={16}>
    <path d="M6 6l12 12M18 6L6 18" />
  </LineIcon>
);
