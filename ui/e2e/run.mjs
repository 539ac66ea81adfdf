// The pages in a real browser: boot, first-run setup, a streamed turn, cards, the queue, a
// detached window's adoption of a live turn, the boot watchdog and safe rendering of agents' text.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { browser, calls, openPage, serve, sidecar, waitForCall } from "./harness.mjs";

const dist = resolve(process.env.KLAVORA_UI_DIST ?? "dist");
const artifacts = resolve(process.env.KLAVORA_UI_ARTIFACTS ?? "test-results");
mkdirSync(artifacts, { recursive: true });

function assert(condition, message) {
  if (!condition) throw new Error(message);
}

const project = { id: "p1", name: "Demo", slug: "demo", path: "/tmp/demo", source: "scratch" };
const workspace = { id: "w1", projectId: "p1", name: "Oslo", state: "ready", linkedWorkspaceIds: [], linkedDirectoryPaths: [] };
const readyAnswers = {
  settings_list: { provider_setup_dismissed: { value: "true" }, app_mode: { value: '"code"' } },
  project_list: [project],
  workspace_list: [workspace],
  chat_list: [],
  list_detached_chat_windows: [],
  worktree_prepare: { path: "/tmp/demo/oslo", fileCount: 1, created: false },
  checkpoint_save: { outcome: "created" },
  checkpoint_diff_summary: [],
};

async function sendMessage(page, text) {
  const input = page.getByLabel("Message");
  await input.click();
  await input.fill(text);
  await input.press("Enter");
}

const scenarios = {
  async "first start shows setup, finishing it shows the application"({ context, origin }) {
    const { page, errors } = await openPage(context, origin, { answers: { settings_list: {}, provider_claude_status: { connected: true }, provider_codex_status: { connected: false } } });
    await page.getByText("Your AI agents").waitFor();
    assert((await page.locator("#boot-splash").count()) === 0, "the static splash is still there");
    await page.getByRole("button", { name: "Continue" }).click();
    for (let i = 0; i < 3; i++) await page.getByRole("button", { name: "Set up later" }).click();
    await page.getByText("How will you use Klavora?").waitFor();
    await page.getByRole("radio", { name: /Code/ }).click();
    await page.getByRole("button", { name: "Get started" }).click();
    await page.getByText("Welcome to Klavora").waitFor();
    const saved = await calls(page, "settings_set");
    assert(saved.some((s) => s.args.key === "app_mode" && s.args.value === '"code"'), "the mode was not stored");
    assert(saved.some((s) => s.args.key === "provider_setup_dismissed" && s.args.value === "true"), "setup was not marked finished");
    assert(errors.length === 0, `page errors: ${errors}`);
  },

  async "a message starts a turn and the streamed answer appears"({ context, origin }) {
    const { page, errors } = await openPage(context, origin, { answers: readyAnswers });
    await sendMessage(page, "Hello agent");
    const send = await waitForCall(page, "send_message");
    const args = send.args.args;
    assert(args.prompt === "Hello agent" && args.cwd === "/tmp/demo/oslo" && args.provider === "claude", `send_message: ${JSON.stringify(args)}`);
    assert(!("projectId" in args) && args.enterpriseDataPrivacy === false, "the bridge's policy was not applied");
    const rows = await calls(page, "chat_append_message");
    assert(rows[0].args.args.id === `${args.sessionId}:user` && rows[0].args.args.content.startsWith("__KLAVORA_USER_MESSAGE_V1__"), "the user row was not written first");
    await sidecar(page, { kind: "assistant_delta", turnId: args.sessionId, snapshotSequence: 1, parts: [{ type: "text", text: "Hi" }] });
    await sidecar(page, { kind: "assistant_delta", turnId: args.sessionId, snapshotSequence: 2, parts: [{ type: "text", text: "Hi there, **friend**" }] });
    await page.locator(".markdown strong", { hasText: "friend" }).waitFor();
    await sidecar(page, { kind: "turn_end", turnId: args.sessionId, cancelled: false });
    await waitForCall(page, "chat_append_message", (r) => r.args.args.stepKind === "final");
    await waitForCall(page, "checkpoint_save", (c) => c.args.args.id.startsWith("post-turn-"));
    await page.screenshot({ path: `${artifacts}/streamed-turn.png` });
    assert(errors.length === 0, `page errors: ${errors}`);
  },

  async "an approval card answers the agent; a queued message goes when the turn ends"({ context, origin }) {
    const { page } = await openPage(context, origin, { answers: readyAnswers });
    await sendMessage(page, "first");
    const args = (await waitForCall(page, "send_message")).args.args;
    await sidecar(page, { kind: "permission_request", turnId: args.sessionId, permissionId: "perm-1", toolName: "Bash", description: "rm -rf build" });
    await page.getByText("Bash needs approval").waitFor();
    await page.getByRole("button", { name: "Allow" }).click();
    const answer = await waitForCall(page, "respond_to_permission");
    assert(answer.args.args.permissionId === "perm-1" && answer.args.args.behavior === "allow", JSON.stringify(answer));
    const schema = { properties: { city: { type: "string", title: "City" }, days: { type: "integer" } }, required: ["city"] };
    await sidecar(page, { kind: "elicitation_request", turnId: args.sessionId, elicitationId: "el-1", serverName: "weather", message: "Where?", schema });
    await page.getByLabel(/City/).fill("Oslo");
    await page.getByRole("button", { name: "Accept" }).click();
    const elicited = await waitForCall(page, "submit_elicitation");
    assert(JSON.stringify(elicited.args.args.resolution) === JSON.stringify({ action: "accept", content: { city: "Oslo" } }), JSON.stringify(elicited.args));
    await sendMessage(page, "second");
    await page.locator(".queued-message", { hasText: "second" }).waitFor();
    assert((await calls(page, "send_message")).length === 1, "the queued message went out while the turn ran");
    await page.getByRole("button", { name: "Edit queued message" }).click();
    await page.getByLabel("Queued message text").fill("second, edited");
    await page.getByRole("button", { name: "Save" }).click();
    await waitForCall(page, "chat_queue_replace", (c) => c.args.args.items[0]?.text === "second, edited");
    await sidecar(page, { kind: "turn_end", turnId: args.sessionId });
    const next = await waitForCall(page, "send_message", (c) => c.args.args.prompt === "second, edited");
    assert(next.args.args.sessionId !== args.sessionId, "the queued message reused the turn");
  },

  async "a detached window adopts the live turn and tells the main window"({ context, origin }) {
    const chatSummary = { id: "c9", workspaceId: "w1", title: "Popped", agentType: "claude" };
    const rows = [{ id: "t9:user", chatId: "c9", role: "user", content: "long job", startedAt: Date.now() }];
    const { page } = await openPage(context, origin, {
      label: "chat:c9",
      answers: { ...readyAnswers, chat_list: [chatSummary], chat_load: rows, chat_queue_load: [] },
      storage: { "klavora-detach-live-turn:c9": "t9" },
    });
    const adopted = await waitForCall(page, "plugin:event|emit", (c) => c.args.event === "chat-detach:adopted");
    assert(adopted.args.payload.chatId === "c9", JSON.stringify(adopted));
    await sidecar(page, { kind: "assistant_delta", turnId: "t9", snapshotSequence: 1, parts: [{ type: "text", text: "still working" }] });
    await page.getByText("still working").waitFor();
    const state = await waitForCall(page, "plugin:event|emit", (c) => c.args.event === "detached-chat:state");
    assert(state.args.payload.status === "running" && state.args.payload.turnId === "t9", JSON.stringify(state));
    assert(!(await page.evaluate(() => localStorage.getItem("klavora-detach-live-turn:c9"))), "the hand-over key was not taken");
  },

  async "closing a detached window hands its live turn back to the main window first"({ context, origin }) {
    const chatSummary = { id: "c9", workspaceId: "w1", title: "Popped", agentType: "claude" };
    const rows = [{ id: "t9:user", chatId: "c9", role: "user", content: "long job", startedAt: Date.now() }];
    const { page } = await openPage(context, origin, {
      label: "chat:c9",
      answers: { ...readyAnswers, chat_list: [chatSummary], chat_load: rows, chat_queue_load: [] },
      storage: { "klavora-detach-live-turn:c9": "t9" },
    });
    await waitForCall(page, "plugin:event|listen", (c) => c.args.event === "window:close-requested");
    await sidecar(page, { kind: "assistant_delta", turnId: "t9", snapshotSequence: 1, parts: [{ type: "text", text: "half way" }] });
    await page.getByText("half way").waitFor();
    await page.evaluate(() => window.__emit("window:close-requested", null));
    const returning = await waitForCall(page, "plugin:event|emit_to", (c) => c.args.event === "chat-detach:returning");
    assert(returning.args.target === "main" && returning.args.payload.liveTurn.id === "t9", JSON.stringify(returning.args).slice(0, 300));
    assert((await calls(page, "plugin:window|destroy")).length === 0, "the window closed before the main window confirmed");
    await page.evaluate((p) => window.__emit("chat-detach:returned", p), { chatId: "c9", handoffId: returning.args.payload.handoffId });
    await waitForCall(page, "plugin:window|destroy");
  },

  async "the main window adopts a returning live turn and finishes it"({ context, origin }) {
    const chatSummary = { id: "c9", workspaceId: "w1", title: "Popped", agentType: "claude" };
    const rows = [{ id: "t9:user", chatId: "c9", role: "user", content: "long job", startedAt: Date.now() }];
    const { page } = await openPage(context, origin, { answers: { ...readyAnswers, chat_list: [chatSummary], chat_load: rows, list_detached_chat_windows: ["c9"] } });
    await page.getByText("This chat is open in a separate window.").waitFor();
    const liveTurn = { id: "t9", user: "long job", status: "streaming", parts: [{ type: "text", text: "half way" }], toolResults: {}, createdAt: Date.now(), handoffPartsVersion: 1 };
    await page.evaluate((p) => window.__emit("chat-detach:returning", p), { handoffId: "h1", chatId: "c9", turnId: "t9", liveTurn });
    const returned = await waitForCall(page, "plugin:event|emit_to", (c) => c.args.event === "chat-detach:returned");
    assert(returned.args.target === "chat:c9" && returned.args.payload.handoffId === "h1", JSON.stringify(returned.args));
    await page.evaluate(() => window.__emit("detached-windows:changed", []));
    await sidecar(page, { kind: "assistant_delta", turnId: "t9", snapshotSequence: 2, parts: [{ type: "text", text: "all done" }] });
    await sidecar(page, { kind: "turn_end", turnId: "t9" });
    const final = await waitForCall(page, "chat_append_message", (c) => c.args.args.id === "t9:a:final");
    assert(final.args.args.chatId === "c9", JSON.stringify(final.args));
    const step = await waitForCall(page, "chat_append_message", (c) => c.args.args.id === "t9:a:000000" && c.args.args.content.includes("all done"));
    assert(step, "the adopted turn's output was not saved");
  },

  async "the main window pops a chat out"({ context, origin }) {
    const { page } = await openPage(context, origin, { answers: readyAnswers });
    await sendMessage(page, "work");
    const args = (await waitForCall(page, "send_message")).args.args;
    await page.getByRole("button", { name: "Open in new window" }).click();
    const opened = await waitForCall(page, "open_chat_window");
    assert(opened.args.chatId === args.chatSessionId, JSON.stringify(opened));
    assert((await page.evaluate((c) => localStorage.getItem(`klavora-detach-live-turn:${c}`), args.chatSessionId)) === args.sessionId, "the live turn was not handed over");
    await page.evaluate((c) => window.__emit("chat-detach:adopted", { chatId: c }), args.chatSessionId);
    await page.waitForTimeout(100);
    await sidecar(page, { kind: "assistant_delta", turnId: args.sessionId, snapshotSequence: 1, parts: [{ type: "text", text: "elsewhere" }] });
    await sidecar(page, { kind: "turn_end", turnId: args.sessionId });
    await page.waitForTimeout(500);
    const finals = (await calls(page, "chat_append_message")).filter((c) => c.args.args.id === `${args.sessionId}:a:final`);
    assert(finals.length === 0, "the main window saved a turn that the detached window runs");
  },

  async "agents' text runs no script and links open outside"({ context, origin }) {
    const { page } = await openPage(context, origin, { answers: readyAnswers });
    await sendMessage(page, "show me");
    const args = (await waitForCall(page, "send_message")).args.args;
    const text = 'x <img src=x onerror="window.__pwned=1"> <script>window.__pwned=2</script> [bad](javascript:window.__pwned=3) [site](https://example.org/page)';
    await sidecar(page, { kind: "assistant_delta", turnId: args.sessionId, snapshotSequence: 1, parts: [{ type: "text", text }] });
    await page.getByRole("link", { name: "site" }).click();
    await page.getByRole("link", { name: "bad" }).click();
    await page.waitForTimeout(200);
    assert((await page.evaluate(() => window.__pwned)) === undefined, "script from a message ran");
    assert((await page.evaluate(() => document.querySelectorAll(".markdown img, .markdown script").length)) === 0, "raw HTML was rendered");
    const opened = await waitForCall(page, "plugin:opener|open_url");
    assert(opened.args.url === "https://example.org/page", JSON.stringify(opened));
    assert(page.url().startsWith(origin), "the page navigated away");
  },

  async "the add-dir command links another workspace and shows its chip"({ context, origin }) {
    const other = { id: "w2", projectId: "p1", name: "Lima", state: "ready", branch: "lima" };
    const { page } = await openPage(context, origin, { answers: { ...readyAnswers, workspace_list: [workspace, other] } });
    await sendMessage(page, "/add-dir");
    await page.getByRole("dialog", { name: "Link a workspace" }).waitFor();
    await page.getByRole("dialog").getByRole("button", { name: /Lima/ }).click();
    const link = await waitForCall(page, "workspace_add_link");
    assert(link.args.sourceId === "w1" && link.args.targetId === "w2", JSON.stringify(link));
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Open workspace Lima" }).waitFor();
    assert((await calls(page, "send_message")).length === 0, "the command went to the agent");
  },

  async "file links open as tabs; a quick look replaces the previous one; tabs split"({ context, origin }) {
    const { page } = await openPage(context, origin, { answers: { ...readyAnswers, fs_read_text_file: "const answer = 42;\n" } });
    await sendMessage(page, "where?");
    const args = (await waitForCall(page, "send_message")).args.args;
    const text = "See [app.ts](./src/app.ts#L3) and [util](src/util.ts:7).";
    await sidecar(page, { kind: "assistant_delta", turnId: args.sessionId, snapshotSequence: 1, parts: [{ type: "text", text }] });
    await sidecar(page, { kind: "turn_end", turnId: args.sessionId });
    await page.getByRole("link", { name: "app.ts" }).click();
    const read = await waitForCall(page, "fs_read_text_file");
    assert(read.args.args.path === "/tmp/demo/oslo/src/app.ts", JSON.stringify(read));
    await page.getByText("const answer = 42;").waitFor();
    await page.getByRole("tab", { name: /app\.ts/ }).waitFor();
    await page.getByRole("tab", { name: /where\?/ }).getByRole("button").first().click();
    await page.getByRole("link", { name: "util" }).click();
    await page.getByRole("tab", { name: /util\.ts/ }).waitFor();
    assert((await page.getByRole("tab", { name: /app\.ts/ }).count()) === 0, "the quick look did not replace the previous one");
    await page.keyboard.press("Control+PageUp");
    await page.getByRole("tab", { name: /where\?/, selected: true }).waitFor();
    await page.keyboard.press("Control+PageDown");
    await page.getByRole("tab", { name: /util\.ts/, selected: true }).waitFor();
    await page.getByRole("tab", { name: /util\.ts/ }).getByRole("button", { name: "Split right" }).click();
    await page.locator(".tab-group").nth(1).waitFor();
    const stored = await page.evaluate(() => localStorage.getItem("workspace-center-panel-layout-v1"));
    await page.waitForTimeout(300);
    const later = await page.evaluate(() => JSON.parse(localStorage.getItem("workspace-center-panel-layout-v1") ?? "{}"));
    assert(later.w1?.root?.type === "split", `layout not stored: ${stored}`);
  },

  async "the composer's menus offer commands after a slash and sub-agents after an at sign"({ context, origin }) {
    const { page } = await openPage(context, origin, { answers: readyAnswers });
    const input = page.getByLabel("Message");
    await input.click();
    await input.pressSequentially("/cr");
    const first = page.getByRole("option").first();
    assert((await first.textContent()).startsWith("/codex-review"), `first command: ${await first.textContent()}`);
    await input.fill("");
    await input.pressSequentially("look at @Expl");
    await page.getByRole("listbox", { name: "Mentions" }).getByText("Explore").waitFor();
    await input.press("Enter");
    assert((await input.inputValue()) === "look at @agent-Explore ", `draft: ${await input.inputValue()}`);
    assert((await calls(page, "send_message")).length === 0, "picking a mention sent the message");
  },

  async "with steering on, a follow-up goes into the running turn; a refused steer is sent next"({ context, origin }) {
    const answers = { ...readyAnswers, settings_list: { ...readyAnswers.settings_list, follow_up_behavior: { value: '"steer"' } } };
    const { page } = await openPage(context, origin, { answers });
    await sendMessage(page, "long task");
    const args = (await waitForCall(page, "send_message")).args.args;
    await sendMessage(page, "also do this");
    const steer = await waitForCall(page, "steer");
    assert(steer.args.turnId === args.sessionId && steer.args.prompt === "also do this", JSON.stringify(steer));
    await page.locator(".pending-steer", { hasText: "also do this" }).waitFor();
    await sidecar(page, { kind: "turn_end", turnId: args.sessionId });
    await sidecar(page, { kind: "steered", turnId: args.sessionId, steerId: steer.args.steerId, accepted: false });
    const next = await waitForCall(page, "send_message", (c) => c.args.args.prompt === "also do this");
    assert(next.args.args.sessionId !== args.sessionId, "the refused steer reused the finished turn");
  },

  async "code blocks are coloured by the highlight workers"({ context, origin }) {
    const { page, errors } = await openPage(context, origin, { answers: readyAnswers });
    await sendMessage(page, "code please");
    const args = (await waitForCall(page, "send_message")).args.args;
    const text = "Here:\n\n```ts\nconst x: number = 1; // one\n```\n\nand `inline`.";
    await sidecar(page, { kind: "assistant_delta", turnId: args.sessionId, snapshotSequence: 1, parts: [{ type: "text", text }] });
    await page.locator(".code-block .hljs-keyword", { hasText: "const" }).waitFor();
    assert((await page.locator(".markdown code", { hasText: "inline" }).count()) === 1, "inline code was lost");
    assert(errors.length === 0, `page errors: ${errors}`);
  },

  async "the watchdog offers a reload when the interface never starts"({ context, origin }) {
    const { page } = await openPage(context, origin, {
      beforeGoto: async (p) => {
        await p.clock.install();
        await p.route(/\/assets\/index-[^/]*\.js$/, (route) => route.abort());
      },
    });
    await page.locator("#boot-splash").waitFor();
    await page.clock.runFor(19_000);
    assert((await page.getByText("Klavora did not finish loading").count()) === 0, "the watchdog fired early");
    await page.clock.runFor(1_500);
    await page.getByText("Klavora did not finish loading").waitFor();
    await page.getByRole("button", { name: "Reload" }).waitFor();
  },
};

const { server, origin } = await serve(dist);
const { context, close } = await browser();
let passed = 0;
let failed = 0;
const only = process.argv[2];
for (const [name, run] of Object.entries(scenarios)) {
  if (only && !name.includes(only)) continue;
  try {
    await run({ context, origin });
    passed++;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed++;
    console.log(`not ok - ${name}\n  ${String(error.stack ?? error).split("\n").join("\n  ")}`);
  }
  for (const page of context.pages()) await page.close();
}
await close();
server.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
