import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/fonts.css";
import "./styles/frame.css";
import "./styles/panel.css";
import { App } from "./app/App";
import { shellBackend } from "./app/backend";
import { createServices } from "./app/services";
import { ServicesContext } from "./ui/services";

const services = createServices(shellBackend);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ServicesContext.Provider value={services}>
      <App />
    </ServicesContext.Provider>
  </StrictMode>,
);
