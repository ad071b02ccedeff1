// The live synth on the audio thread: FluidSynth (js-synthesizer) rendering each message at the
// sample of its time, so the synth keeps the program's timing as a timestamped port does. The
// page posts { frame, bytes } with the audio frame each message is due at.
class TavikSynthProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    const { JSSynth, TavikSynthCore } = globalThis;
    this.core = TavikSynthCore;
    this.synth = null;
    this.events = [];
    this.limiter = new TavikSynthCore.PeakLimiter(sampleRate);
    this.port.onmessage = async ({ data }) => {
      if (data.font) {
        try {
          await JSSynth.Synthesizer.waitForWasmInitialized();
          const synth = new JSSynth.Synthesizer();
          synth.init(sampleRate, { initialGain: TavikSynthCore.kGain });
          await synth.loadSFont(data.font);
          this.synth = synth;
          this.port.postMessage({ ready: true });
        } catch (error) {
          this.port.postMessage({ failed: String(error && error.message || error) });
        }
      } else if (data.bytes) {
        // Mostly in order already: one step back at most for each.
        let i = this.events.length;
        while (i > 0 && this.events[i - 1].frame > data.frame) i--;
        this.events.splice(i, 0, data);
      }
    };
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    if (!this.synth) return true;
    const end = currentFrame + left.length;
    let done = 0;
    while (this.events.length > 0 && this.events[0].frame < end) {
      const event = this.events.shift();
      const at = Math.max(done, Math.min(left.length, Math.round(event.frame - currentFrame)));
      if (at > done) this.synth.render([left.subarray(done, at), right.subarray(done, at)]);
      done = at;
      this.core.applyMessage(this.synth, event.bytes);
    }
    if (done < left.length) this.synth.render([left.subarray(done), right.subarray(done)]);
    this.limiter.process(left, right);
    return true;
  }
}

registerProcessor('tavik-synth', TavikSynthProcessor);
