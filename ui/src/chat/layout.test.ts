import { describe, expect, it } from "vitest";
import { allTabs, closeTab, emptyLayout, groups, moveWithinGroup, openTab, readStored, reconcile, setPinned, split, tabKey, type Tab } from "./layout";

const chat = (id: string, pinned = false): Tab => (pinned ? { kind: "chat", id, pinned: true } : { kind: "chat", id });

describe("center panel layout", () => {
  it("reconciles with the open tabs, pinned first", () => {
    const layout = reconcile(undefined, [chat("a"), chat("b", true), chat("a")]);
    expect(allTabs(layout).map(tabKey)).toEqual(["chat:b", "chat:a"]);
    const next = reconcile(layout, [chat("a"), chat("c")], "chat:c");
    expect(allTabs(next).map(tabKey)).toEqual(["chat:a", "chat:c"]);
    expect(groups(next.root)[0].activeTabKey).toBe("chat:c");
  });

  it("keeps at most 100 tabs", () => {
    let layout = emptyLayout();
    for (let i = 0; i < 105; i++) layout = openTab(layout, chat(String(i)));
    expect(allTabs(layout)).toHaveLength(100);
  });

  it("closing the only tab leaves one empty group", () => {
    const layout = closeTab(openTab(emptyLayout(), chat("a")), "chat:a");
    expect(layout.root.type).toBe("group");
    expect(allTabs(layout)).toHaveLength(0);
  });

  it("moves an unpinned tab no further than the first unpinned place", () => {
    let layout = reconcile(undefined, [chat("p", true), chat("a"), chat("b")]);
    layout = moveWithinGroup(layout, "chat:b", 0);
    expect(allTabs(layout).map(tabKey)).toEqual(["chat:p", "chat:b", "chat:a"]);
    layout = setPinned(layout, "a", true);
    expect(allTabs(layout).map(tabKey)).toEqual(["chat:p", "chat:a", "chat:b"]);
  });

  it("splits and reads stored layouts within limits", () => {
    let layout = reconcile(undefined, [chat("a"), chat("b")]);
    layout = split(layout, "chat:b", groups(layout.root)[0].id, "right");
    expect(groups(layout.root)).toHaveLength(2);
    let deep: unknown = { type: "group", id: "g", tabs: [{ kind: "chat", id: "x" }], activeTabKey: null };
    for (let i = 0; i < 13; i++) deep = { type: "split", id: `s${i}`, firstSize: 200, first: deep, second: { type: "group", id: `g${i}`, tabs: [{ kind: "chat", id: `c${i}` }] } };
    const read = readStored({ activeGroupId: "none", root: deep })!;
    expect(allTabs(read).some((t) => tabKey(t) === "chat:x")).toBe(false);
    const many = readStored({ root: { type: "group", id: "g", tabs: Array.from({ length: 150 }, (_, i) => ({ kind: "chat", id: String(i) })) } })!;
    expect(allTabs(many)).toHaveLength(100);
  });
});
