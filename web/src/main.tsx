import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/fonts.css";
import "./styles/frame.css";
import "./styles/panel.css";
import { App } from "./app/App";
import { shellBackend } from "./app/backend";
import { createServices } from "./app/services";
import { ServicesContext } from "./ui/services";
import { provideReadiness } from "./views/readiness/slots";
import { provideSkills } from "./views/skills/hook";

const services = createServices(shellBackend);
provideReadiness(services.readiness);
provideSkills(services.skills);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ServicesContext.Provider value={services}>
      <App />
    </ServicesContext.Provider>
  </StrictMode>,
);
