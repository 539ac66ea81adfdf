import { describe, expect, it } from "vitest";
import { accountPolicyOf, accountPrivacyState, apiBase, applyTurnPolicy, commandForMethod, usesArgsRecord } from "./commands";

describe("command bridge", () => {
  it("names commands after their methods", () => {
    expect(commandForMethod("chatSetDraft")).toBe("chat_set_draft");
    expect(commandForMethod("getContextUsage")).toBe("context_usage");
    expect(commandForMethod("capturePostHogException")).toBe("capture_posthog_exception");
    expect(usesArgsRecord("send_message")).toBe(true);
    expect(usesArgsRecord("chat_set_draft")).toBe(false);
  });

  it("applies the turn policies", () => {
    const base = { model: "google/gemini-3.7-flash", provider: "codex", projectId: "p", codexApprovalMode: "auto", editAutoAccept: true };
    const none = applyTurnPolicy(base, { privacy: false, approvals: false }, { aliases: true, defaultDirectories: true });
    expect(none).toMatchObject({ model: "google/gemini-3.8-flash", additionalDirectories: [], enterpriseDataPrivacy: false, codexApprovalMode: "auto", editAutoAccept: true });
    expect(none).not.toHaveProperty("projectId");
    const codex = applyTurnPolicy(base, { privacy: true, approvals: true }, { aliases: true, defaultDirectories: true });
    expect(codex).toMatchObject({ codexApprovalMode: "ask", enterpriseDataPrivacy: true });
    expect(codex).not.toHaveProperty("editAutoAccept");
    const claude = applyTurnPolicy({ ...base, provider: "claude", model: "x" }, { privacy: false, approvals: true }, { aliases: true, defaultDirectories: true });
    expect(claude).toMatchObject({ codexApprovalMode: "auto", editAutoAccept: false, model: "x" });
  });

  it("reads the account's policy and privacy state", () => {
    const cache = { workspaces: [{ id: "w", settings: { enterprise_data_privacy: true, requires_tool_approvals: true } }, { id: "y", settings: { enterprise_data_privacy: "yes" } }, { id: "z", settings: {} }] };
    expect(accountPolicyOf("w", cache)).toEqual({ privacy: true, approvals: true });
    expect(accountPolicyOf("q", cache)).toEqual({ privacy: false, approvals: false });
    expect(accountPrivacyState(cache, "w")).toBe("on");
    expect(accountPrivacyState(cache, "y")).toBe("unknown");
    expect(accountPrivacyState(cache, "z")).toBe("off");
    expect(accountPrivacyState(null, null)).toBe("off");
    expect(apiBase("https://api.example.org///")).toBe("https://api.example.org");
  });
});
