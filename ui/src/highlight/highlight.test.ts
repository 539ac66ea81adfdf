import { describe, expect, it } from "vitest";
import { escapeHtml, resolveLanguage } from "./languages";
import { LruCache } from "./pool";

describe("code highlighting", () => {
  it("knows languages by name and alias and never sends others", () => {
    expect(resolveLanguage("TS")).toBe("typescript");
    expect(resolveLanguage("python")).toBe("python");
    expect(resolveLanguage("brainfuck")).toBeNull();
    expect(resolveLanguage(undefined)).toBeNull();
    expect(escapeHtml(`<a href="x">'&'</a>`)).toBe("&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  });

  it("keeps recent results within their entry and size budgets", () => {
    const cache = new LruCache(2, 20);
    cache.set("a", "1");
    cache.set("b", "2");
    cache.get("a");
    cache.set("c", "3");
    expect(cache.get("b")).toBeUndefined();
    expect(cache.get("a")).toBe("1");
    cache.set("big", "x".repeat(30));
    expect(cache.get("big")).toBeUndefined();
    expect(cache.size).toBe(2);
  });
});
