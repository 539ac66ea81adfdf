// Adds the PCM worklet to an audio context once; a failed load is forgotten so that a later
// attempt tries again.
const loaded = new WeakMap<BaseAudioContext, Promise<void>>();

export function addPcmWorklet(context: BaseAudioContext): Promise<void> {
  let job = loaded.get(context);
  if (!job) {
    job = context.audioWorklet.addModule(new URL("./pcm-worklet.ts", import.meta.url)).catch((error) => {
      loaded.delete(context);
      throw error;
    });
    loaded.set(context, job);
  }
  return job;
}
