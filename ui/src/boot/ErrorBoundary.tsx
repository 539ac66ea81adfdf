import { Component, type ErrorInfo, type ReactNode } from "react";
import markDark from "../assets/klavora-mark-dark.png";
import markLight from "../assets/klavora-mark-light.png";
import { coreGate, report } from "./errorReporting";

// A render error anywhere below replaces the window's content with the startup surface.
export class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    void report(error, "react-render", coreGate);
    console.error("App render error:", error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="startup-surface" data-drag-region>
        <img className="mark-light" src={markLight} width={66} height={46} alt="" />
        <img className="mark-dark" src={markDark} width={66} height={46} alt="" />
        <h1>Something went wrong</h1>
        <p>Klavora hit an unexpected error while loading. Reloading usually fixes it.</p>
        <button onClick={() => window.location.reload()}>Reload</button>
      </div>
    );
  }
}
