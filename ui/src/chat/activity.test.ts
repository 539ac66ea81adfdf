import { describe, expect, it } from "vitest";
import { classifyTool, itemsOfTurn, parseToolName, progressCards, turnsForActivity } from "./activity";
import type { Turn } from "./types";

const turn = (over: Partial<Turn>): Turn => ({ id: "t", user: "u", status: "done", parts: [], toolResults: {}, createdAt: 1000, endedAt: 2000, ...over });

describe("turn activity", () => {
  it("reads tool names and classifies the product's generation tools", () => {
    expect(parseToolName("mcp__klavora_editor__clips_place")).toEqual({ server: "klavora_editor", tool: "clips_place" });
    expect(parseToolName("mcp.klavora.generate_video")).toEqual({ server: "klavora", tool: "generate_video" });
    expect(classifyTool("mcp__klavora__dub", {})).toEqual({ source: "mcp", tool: "dub_media", label: "Dubbing media" });
    expect(classifyTool("mcp__klavora-editor__clips_place", {})).toBeNull();
    expect(classifyTool("Bash", { command: "cd x && /usr/bin/klavora generate video --prompt cats" })).toEqual({ source: "cli", tool: "generate_video", label: "Generating video" });
    expect(classifyTool("Bash", { command: "echo klavoras" })).toBeNull();
  });

  it("follows a generation job from queued to saved files", () => {
    const use = { type: "tool_use" as const, id: "u1", name: "mcp__klavora__generate_video", input: {} };
    const queued = itemsOfTurn(turn({ parts: [use], toolResults: { u1: { content: '{"status":"queued","job_id":"J7"}', isError: false } } }));
    expect(queued[0]).toMatchObject({ category: "progress", status: "progress" });
    expect(queued[0].items).toEqual([{ text: "Generating video", status: "in_progress" }, { text: "Job J7", status: "in_progress" }]);
    const saved = itemsOfTurn(turn({ parts: [use], toolResults: { u1: { content: '{"status":"completed","job_id":"J7","downloaded_files":["/w/a.mp4","/w/b.png"]}', isError: false } } }));
    expect(saved[0].items?.[2]).toEqual({ text: "Saved 2 media files", status: "completed" });
    expect(saved.filter((i) => i.category === "artifact").map((i) => i.title)).toEqual(["Video a.mp4", "Image b.png"]);
  });

  it("shows a live card for a streaming turn without cards and keeps 160 turns", () => {
    const live = turn({ status: "streaming", parts: [{ type: "tool_use", id: "a", name: "Read" }] });
    expect(progressCards(live)).toEqual([{ id: "t:live-progress", title: "Working", items: [{ text: "Using Read", status: "in_progress" }], turnId: "t", timestamp: 1000, live: true }]);
    const many = Array.from({ length: 200 }, (_, i) => turn({ id: `d${i}`, endedAt: i }));
    const picked = turnsForActivity([...many, turn({ id: "s", status: "streaming" })]);
    expect(picked).toHaveLength(160);
    expect(picked[0].id).toBe("s");
    expect(picked[1].id).toBe("d199");
  });
});
