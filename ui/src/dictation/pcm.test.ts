import { describe, expect, it } from "vitest";
import { PcmEncoder } from "./pcmEncoder";

describe("PCM encoder", () => {
  it("completes one frame per 1,920 input samples at 48 kHz and meters every 3,200", () => {
    const enc = new PcmEncoder(48_000);
    const block = new Float32Array(1_920 * 5).fill(0.5);
    const messages = enc.process(block);
    const frames = messages.filter((m) => m.type === "frame");
    expect(frames.length).toBeGreaterThanOrEqual(4);
    expect(frames.length).toBeLessThanOrEqual(5);
    expect(new Int16Array((frames[1] as { buffer: ArrayBuffer }).buffer)).toHaveLength(640);
    expect(Math.abs(new Int16Array((frames[1] as { buffer: ArrayBuffer }).buffer)[100] - Math.round(0.5 * 32_767))).toBeLessThan(3);
    const withRms = frames.filter((f) => "rms" in f && f.rms !== undefined);
    expect(withRms).toHaveLength(1);
    expect(withRms[0]).toBe(frames[frames.length - 1]);
  });

  it("clamps, keeps what a frame does not take for the tail, and refuses bad settings", () => {
    const enc = new PcmEncoder(48_000);
    const loud = enc.process(new Float32Array(3_200).fill(2));
    expect(loud.some((m) => m.type === "frame")).toBe(true);
    const more = enc.process(new Float32Array(100).fill(2));
    expect(more).toEqual([]);
    const tail = enc.flush();
    expect(tail.type).toBe("tail");
    const samples = new Int16Array((tail as { buffer: ArrayBuffer }).buffer);
    expect(Math.max(...samples)).toBe(32_767);
    expect(enc.flush()).toEqual({ type: "tail", buffer: null });
    expect(() => new PcmEncoder(0)).toThrow("Invalid PCM encoder configuration");
    expect(() => new PcmEncoder(NaN)).toThrow("Invalid PCM encoder configuration");
  });
});
