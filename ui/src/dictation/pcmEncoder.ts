// Microphone samples to 16-bit mono PCM at 16,000 Hz in frames of 640 samples (40 ms), with a
// level meter. Shared by the audio worklet and its tests.

export const OUTPUT_RATE = 16_000;
export const FRAME_SAMPLES = 640;

export type EncoderMessage =
  | { type: "frame"; buffer: ArrayBuffer; rms?: number }
  | { type: "meter"; rms: number }
  | { type: "tail"; buffer: ArrayBuffer | null };

export class PcmEncoder {
  private readonly step: number;
  private readonly alpha: number;
  private filtered: number | null = null;
  private ring: Float32Array = new Float32Array(512);
  private ringLength = 0;
  private position = 0; // next output sample's position in the ring, in input samples
  private frame = new Int16Array(FRAME_SAMPLES);
  private frameLength = 0;
  private readonly meterWindow: number;
  private meterSum = 0;
  private meterCount = 0;

  constructor(readonly inputRate = 48_000, readonly outputRate = OUTPUT_RATE, readonly frameSamples = FRAME_SAMPLES) {
    for (const v of [inputRate, outputRate, frameSamples]) {
      if (!(typeof v === "number" && Number.isFinite(v) && v > 0)) throw new Error("Invalid PCM encoder configuration");
    }
    this.frame = new Int16Array(frameSamples);
    this.step = inputRate / outputRate;
    const cutoff = Math.min(0.45 * outputRate, 0.45 * inputRate);
    const rc = 1 / (2 * Math.PI * cutoff);
    const dt = 1 / inputRate;
    this.alpha = dt / (rc + dt);
    this.meterWindow = Math.max(1, Math.round(inputRate / 15));
  }

  private push(sample: number): void {
    if (this.ringLength === this.ring.length) {
      const bigger = new Float32Array(this.ring.length * 2);
      bigger.set(this.ring);
      this.ring = bigger;
    }
    this.ring[this.ringLength++] = sample;
  }

  private static toInt16(v: number): number {
    const c = Math.max(-1, Math.min(1, v));
    return Math.round(c < 0 ? c * 32_768 : c * 32_767);
  }

  // Feeds one block of input; returns the messages it completes.
  process(input: Float32Array): EncoderMessage[] {
    const out: EncoderMessage[] = [];
    let meterRms: number | undefined;
    for (const raw of input) {
      this.filtered = this.filtered === null ? raw : this.filtered + this.alpha * (raw - this.filtered);
      this.push(this.filtered);
      this.meterSum += raw * raw;
      if (++this.meterCount === this.meterWindow) {
        meterRms = Math.sqrt(this.meterSum / this.meterCount);
        this.meterSum = 0;
        this.meterCount = 0;
      }
    }
    const frames: ArrayBuffer[] = [];
    while (this.position + 1 < this.ringLength) {
      const i = Math.floor(this.position);
      const t = this.position - i;
      this.frame[this.frameLength++] = PcmEncoder.toInt16(this.ring[i] * (1 - t) + this.ring[i + 1] * t);
      this.position += this.step;
      if (this.frameLength === this.frameSamples) {
        frames.push(this.frame.slice().buffer);
        this.frameLength = 0;
      }
    }
    // Drop the input that no further output sample needs.
    const used = Math.floor(this.position);
    if (used > 0) {
      this.ring.copyWithin(0, used, this.ringLength);
      this.ringLength -= used;
      this.position -= used;
    }
    frames.forEach((buffer, n) => out.push(n === frames.length - 1 && meterRms !== undefined ? { type: "frame", buffer, rms: meterRms } : { type: "frame", buffer }));
    if (!frames.length && meterRms !== undefined) out.push({ type: "meter", rms: meterRms });
    return out;
  }

  // Everything not yet sent, the waiting input resampled first; the encoder then starts afresh.
  flush(): EncoderMessage {
    const samples = Array.from(this.frame.subarray(0, this.frameLength));
    while (this.position < this.ringLength) {
      const i = Math.floor(this.position);
      const next = i + 1 < this.ringLength ? this.ring[i + 1] : this.ring[i];
      const t = this.position - i;
      samples.push(PcmEncoder.toInt16(this.ring[i] * (1 - t) + next * t));
      this.position += this.step;
    }
    this.ringLength = 0;
    this.position = 0;
    this.frameLength = 0;
    return { type: "tail", buffer: samples.length ? Int16Array.from(samples).buffer : null };
  }
}
