// First-run setup: the connection state of the agents and the finish that seeds the models.
import { invoke } from "../bridge/transport";
import { FACTORY_MODEL } from "../chat/models";
import { saveSetting } from "../chat/workspaces";
import { set } from "../chat/store";

export const STEPS = [
  { id: "providers", label: "Agents" },
  { id: "media", label: "Media" },
  { id: "apps", label: "Creative apps" },
  { id: "permissions", label: "Permissions" },
  { id: "start", label: "Start" },
] as const;

export interface AgentStatus {
  connected: boolean;
  installed?: boolean;
  error?: string;
  checked: boolean;
  failed?: boolean;
}

export async function agentStatus(command: "provider_claude_status" | "provider_codex_status"): Promise<AgentStatus> {
  try {
    const s = await invoke<{ connected?: boolean; installed?: boolean; error?: string }>(command);
    return { connected: s?.connected === true, installed: s?.installed, error: s?.error, checked: true };
  } catch {
    const name = command === "provider_claude_status" ? "Claude" : "Codex";
    return { connected: false, checked: true, failed: true, error: `Could not check ${name} status.` };
  }
}

export interface Connections {
  claude: AgentStatus;
  codex: AgentStatus;
  grok: boolean | null;
  managedAvailable: boolean;
  preferManaged: boolean;
}

// The default and review models after setup, or null to keep the stored ones.
export function seededModel(stored: unknown, c: Connections, managedModel: string | null): string | null {
  if (typeof stored === "string" && stored !== FACTORY_MODEL) return null;
  if (c.preferManaged) return managedModel;
  if (c.claude.connected) return null;
  if (c.codex.connected) return "gpt-6.2-sol";
  if (c.grok) return "grok:grok-4.7";
  return managedModel;
}

export function connectionsUncertain(c: Connections): boolean {
  return !c.claude.checked || !c.codex.checked || (c.claude.failed && c.claude.installed !== false) === true || c.grok === null;
}

let finishing: Promise<void> | null = null;

export function finishSetup(mode: "klavora" | "code", c: Connections, settings: Record<string, unknown>): Promise<void> {
  if (finishing) return finishing;
  finishing = (async () => {
    try {
      await saveSetting("app_mode", mode);
    } catch {
      throw new Error("Could not save your mode. Please try again.");
    }
    set({ appMode: mode });
    void invoke("capture_posthog_event", {
      args: {
        event: "desktop_onboarding_finished",
        properties: { app_mode: mode, claude_connected: c.claude.connected, codex_connected: c.codex.connected, any_provider_connected: c.claude.connected || c.codex.connected || c.grok === true },
      },
    }).catch(() => {});
    if (!connectionsUncertain(c) || c.preferManaged) {
      for (const key of ["default_model", "review_model"]) {
        const value = seededModel(settings[key], c, null);
        if (value) await saveSetting(key, value).catch(() => {});
      }
    }
    try {
      await saveSetting("provider_setup_dismissed", true);
    } catch {
      throw new Error("Could not save setup. Please try again.");
    }
  })().finally(() => {
    finishing = null;
  });
  return finishing;
}
