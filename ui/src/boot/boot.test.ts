import { describe, expect, it } from "vitest";
import { describe as describeError, parseStack } from "./errorReporting";
import { allowsContextMenu, isJunkInput } from "./inputPolicy";

describe("boot policies", () => {
  it("filters function-key and control characters only", () => {
    expect(isJunkInput("\uF704")).toBe(true);
    expect(isJunkInput("\u0001\u007f")).toBe(true);
    expect(isJunkInput("\t")).toBe(false);
    expect(isJunkInput("a\u0001")).toBe(false);
    expect(isJunkInput(null)).toBe(false);
  });

  it("allows the context menu over inputs and links with a scheme only", () => {
    document.body.innerHTML = '<p id="p">text</p><a id="a" href="https://x">x</a><a id="r" href="rel">r</a><textarea id="t"></textarea>';
    expect(allowsContextMenu(document.getElementById("p"))).toBe(false);
    expect(allowsContextMenu(document.getElementById("a"))).toBe(true);
    expect(allowsContextMenu(document.getElementById("r"))).toBe(false);
    expect(allowsContextMenu(document.getElementById("t"))).toBe(true);
  });

  it("reads stack frames of both forms", () => {
    const frames = parseStack("Error: x\n    at run (klavora://app/assets/index-abc.js:10:5)\nrender@klavora://app/assets/x.js:3:7\nnoise");
    expect(frames).toHaveLength(2);
    expect(frames[0]).toMatchObject({ function: "run", lineno: 10, colno: 5, in_app: true });
    expect(frames[1]).toMatchObject({ function: "render", lineno: 3 });
    expect(describeError({ a: 1 })).toEqual({ type: "Error", message: '{"a":1}' });
    expect(describeError(new TypeError(""))).toEqual({ type: "TypeError", message: "TypeError" });
  });
});
