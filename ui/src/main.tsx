import { Profiler, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { ErrorBoundary } from "./boot/ErrorBoundary";
import { installErrorReporting } from "./boot/errorReporting";
import { installInputPolicy } from "./boot/inputPolicy";
import { App } from "./views/App";
import "./index.css";

installErrorReporting();
installInputPolicy();

const profile = (() => {
  try {
    return localStorage.getItem("kl:profile") === "1";
  } catch {
    return false;
  }
})();

const app = profile ? (
  <Profiler
    id="app"
    onRender={(id, phase, actual, base) => console.debug(`[profile] ${id} ${phase} actual=${actual.toFixed(1)}ms base=${base.toFixed(1)}ms`)}
  >
    <App />
  </Profiler>
) : (
  <App />
);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary>{app}</ErrorBoundary>
  </StrictMode>,
);
