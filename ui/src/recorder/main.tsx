import { createRoot } from "react-dom/client";
import { ErrorBoundary } from "../boot/ErrorBoundary";
import { installErrorReporting } from "../boot/errorReporting";
import { installInputPolicy } from "../boot/inputPolicy";
import "../index.css";

installErrorReporting();
installInputPolicy();

// The recorder pages are not part of this build yet; the window says so instead of pretending.
function RecorderPage() {
  return (
    <div className="recorder-placeholder">
      <h1>Record</h1>
      <p>Screen recording is not built yet.</p>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <ErrorBoundary>
    <RecorderPage />
  </ErrorBoundary>,
);
