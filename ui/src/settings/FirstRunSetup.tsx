import { useEffect, useState } from "react";
import { invoke } from "../bridge/transport";
import { useChatStore } from "../chat/store";
import { agentStatus, finishSetup, STEPS, type AgentStatus, type Connections } from "./setup";

const unknown: AgentStatus = { connected: false, checked: false };

function AgentCard({ name, text, status, provider, onRefresh }: { name: string; text: string; status: AgentStatus; provider: string; onRefresh: () => void }) {
  return (
    <div className="setup-card">
      <div className="setup-card-name">{name}</div>
      <div className="setup-card-text">{text}</div>
      <div className="setup-card-state">{!status.checked ? "Checking…" : status.connected ? "Connected" : (status.error ?? "Not connected")}</div>
      {status.checked && !status.connected && (
        <button
          onClick={() => {
            void invoke("provider_open_login", { provider }).catch(() => {});
            let tries = 0;
            const timer = setInterval(() => {
              tries += 1;
              onRefresh();
              if (tries >= 20) clearInterval(timer);
            }, 3_000);
          }}
        >
          Sign in
        </button>
      )}
    </div>
  );
}

export function FirstRunSetup() {
  const settings = useChatStore((s) => s.settings);
  const [step, setStep] = useState(0);
  const [claude, setClaude] = useState<AgentStatus>(unknown);
  const [codex, setCodex] = useState<AgentStatus>(unknown);
  const [mode, setMode] = useState<"klavora" | "code">("klavora");
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const refresh = () => {
    void agentStatus("provider_claude_status").then(setClaude);
    void agentStatus("provider_codex_status").then(setCodex);
  };
  useEffect(refresh, []);

  const connections: Connections = { claude, codex, grok: false, managedAvailable: false, preferManaged: false };
  const anyConnected = claude.connected || codex.connected;
  const checking = !claude.checked || !codex.checked;
  const current = STEPS[step];
  const last = step === STEPS.length - 1;

  const next = async () => {
    if (!last) {
      setStep(step + 1);
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await finishSetup(mode, connections, settings);
    } catch (e) {
      setError(String((e as Error).message ?? e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="first-run" data-step={current.id}>
      <ol className="setup-progress" aria-label="Setup progress">
        {STEPS.map((s, i) => (
          <li key={s.id} className={i === step ? "current" : i < step ? "done" : ""}>
            {i + 1}. {s.label}
          </li>
        ))}
      </ol>
      {current.id === "providers" && (
        <section>
          <h1>Your AI agents</h1>
          <p>Use ZE Rivu, or connect an agent you already have.</p>
          <button className="link" onClick={refresh}>
            Refresh agents
          </button>
          <div className="setup-cards">
            <AgentCard name="Claude Code" text="Use your Claude subscription through Claude Code." status={claude} provider="claude" onRefresh={refresh} />
            <AgentCard name="Codex" text="Use your ChatGPT subscription through Codex." status={codex} provider="codex" onRefresh={refresh} />
          </div>
          {!checking && !anyConnected && (
            <div className="setup-hint">
              <strong>No agent connected yet</strong> You can explore the app now and connect an agent later in Settings.
            </div>
          )}
        </section>
      )}
      {current.id === "media" && (
        <section>
          <h1>Media providers</h1>
          <p>Media generation providers can be connected later in Settings.</p>
        </section>
      )}
      {current.id === "apps" && (
        <section>
          <h1>Creative apps</h1>
          <p>Creative apps can be connected later in Settings.</p>
        </section>
      )}
      {current.id === "permissions" && (
        <section>
          <h1>Permissions</h1>
          <p>Klavora asks for access to the microphone, camera and folders when a feature first needs it.</p>
        </section>
      )}
      {current.id === "start" && (
        <section>
          <h1>How will you use Klavora?</h1>
          <p>Switch anytime from the sidebar or with Ctrl+O.</p>
          <div className="mode-choice" role="radiogroup">
            <button role="radio" aria-checked={mode === "klavora"} className={mode === "klavora" ? "selected" : ""} onClick={() => setMode("klavora")}>
              <strong>Klavora</strong>
              <span>Work on video and creative projects.</span>
            </button>
            <button role="radio" aria-checked={mode === "code"} className={mode === "code" ? "selected" : ""} onClick={() => setMode("code")}>
              <strong>Code</strong>
              <span>Build software with agents, repos and a terminal.</span>
            </button>
          </div>
        </section>
      )}
      {error && (
        <div className="setup-error" role="alert">
          {error}
        </div>
      )}
      <div className="setup-actions">
        {step > 0 && (
          <button onClick={() => setStep(step - 1)} aria-label="Back">
            Back
          </button>
        )}
        {["media", "apps", "permissions"].includes(current.id) && <button onClick={() => setStep(step + 1)}>Set up later</button>}
        {current.id === "providers" && checking && <button onClick={() => setStep(step + 1)}>Set up later</button>}
        <button className="primary" disabled={saving || (current.id === "providers" && checking)} onClick={() => void next()}>
          {last ? (saving ? "Saving…" : "Get started") : current.id === "providers" ? (checking ? "Checking…" : anyConnected ? "Continue" : "Skip for now") : "Continue"}
        </button>
      </div>
    </div>
  );
}
