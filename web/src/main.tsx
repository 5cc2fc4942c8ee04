import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/fonts.css";
import "./styles/frame.css";
import "./styles/panel.css";
import { WorkspaceContext } from "./app/context";
import { conversations, workspace } from "./app/instances";
import { App } from "./ui/App";
import { provideReadiness } from "./views/readiness/slots";
import { provideSkills } from "./views/skills/chats";

provideReadiness();
provideSkills();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <WorkspaceContext.Provider value={workspace}>
      <App conversations={conversations} />
    </WorkspaceContext.Provider>
  </StrictMode>,
);
