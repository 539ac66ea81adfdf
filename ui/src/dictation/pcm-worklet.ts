// The audio worklet "klavora-pcm-processor": the first input channel as 16 kHz 16-bit PCM frames.
import { PcmEncoder } from "./pcmEncoder";

declare const sampleRate: number;
declare function registerProcessor(name: string, processor: unknown): void;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
  constructor(options?: unknown);
}

class KlavoraPcmProcessor extends AudioWorkletProcessor {
  private encoder: PcmEncoder;

  constructor(options?: { processorOptions?: { inputSampleRate?: number } }) {
    super(options);
    this.encoder = new PcmEncoder(options?.processorOptions?.inputSampleRate ?? (typeof sampleRate === "number" ? sampleRate : 48_000));
    this.port.onmessage = (e: MessageEvent) => {
      if (e.data?.type !== "flush") return;
      const tail = this.encoder.flush();
      this.port.postMessage(tail, tail.type === "tail" && tail.buffer ? [tail.buffer] : []);
    };
  }

  process(inputs: Float32Array[][]): boolean {
    const channel = inputs[0]?.[0];
    if (channel) {
      for (const message of this.encoder.process(channel)) {
        this.port.postMessage(message, message.type === "frame" ? [message.buffer] : []);
      }
    }
    return true;
  }
}

registerProcessor("klavora-pcm-processor", KlavoraPcmProcessor);
