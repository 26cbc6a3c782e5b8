// Vrel in the page's audio thread: each node compiles and instantiates the
// engine's WebAssembly module (its bytes handed over by the page; about 90 kB),
// with its buffers in the module's static memory. process() copies a quantum in, runs
// the engine and copies the result out: no allocation, no lock, no message.
//
// Parameters are AudioParams p0, p1, ...: a value below 0 means "not set"
// (the engine keeps its initial coefficient, as the plug-in does until a
// host sets it). `wet` 1 plays Vrel's output, 0 the input itself; the
// engine runs either way, so switching keeps its state and the position.
//
// Oversampling: processorOptions.oversampling is the factor to start at; a
// message {oversampling: n} on the node's port changes it (the engine's chain
// starts afresh, allocating nothing). When the input stops (no connection
// left: an offline render's source has ended), the engine is fed silence for
// as many frames as it lags by, so that its last output frames come out.
const kMaxParams = 8;

class VrelProcessor extends AudioWorkletProcessor {
  static get parameterDescriptors() {
    const params = [];
    for (let i = 0; i < kMaxParams; ++i)
      params.push({ name: `p${i}`, defaultValue: -1, minValue: -1, maxValue: 1, automationRate: "k-rate" });
    params.push({ name: "wet", defaultValue: 1, minValue: 0, maxValue: 1, automationRate: "k-rate" });
    return params;
  }

  constructor(options) {
    super();
    const { wasm, paramCount, oversampling = 1 } = options.processorOptions;
    const engine = new WebAssembly.Instance(new WebAssembly.Module(wasm), {}).exports;
    if (engine._initialize) engine._initialize();
    engine.vrel_reset();
    this.engine = engine;
    this.channels = 1;  // of the latest input: the silence after it has as many
    this.setOversampling(oversampling);
    this.port.onmessage = ({ data }) => {
      if (data.oversampling !== undefined) this.setOversampling(data.oversampling);
    };
    this.paramCount = Math.min(paramCount, kMaxParams);
    this.applied = new Float32Array(kMaxParams).fill(-1);
    this.names = [];
    for (let i = 0; i < kMaxParams; ++i) this.names.push(`p${i}`);
    this.maxFrames = engine.vrel_max_frames();
    const memory = engine.memory.buffer;
    this.buffers = [0, 1, 2, 3].map((b) => new Float32Array(memory, engine.vrel_buffer(b), this.maxFrames));
    this.views = this.buffers;
    this.viewFrames = -1;
  }

  setOversampling(factor) {
    if (factor === this.factor) return;
    this.factor = this.engine.vrel_set_oversampling(factor);
    this.tail = 0;  // frames of silence still to feed once the input stops
  }

  // Views of the buffers as long as a quantum, made again only if the
  // quantum's length changes (it is 128 frames today).
  viewsFor(frames) {
    if (frames !== this.viewFrames) {
      this.views = this.buffers.map((b) => b.subarray(0, frames));
      this.viewFrames = frames;
    }
    return this.views;
  }

  process(inputs, outputs, parameters) {
    const input = inputs[0];
    const output = outputs[0];
    const engine = this.engine;
    for (let i = 0; i < this.paramCount; ++i) {
      const v = parameters[this.names[i]][0];
      if (v >= 0 && v !== this.applied[i]) {
        engine.vrel_set_parameter(i, v);
        this.applied[i] = v;
      }
    }
    const frames = output[0].length;
    const channels = input.length;
    if (channels > 0) this.tail = engine.vrel_latency();
    if ((channels === 0 && this.tail <= 0) || frames > this.maxFrames) {  // nothing playing: silence
      for (let c = 0; c < output.length; ++c) output[c].fill(0);
      return true;
    }
    const views = this.viewsFor(frames);
    if (channels === 0) {  // the engine's last frames, after its input
      views[0].fill(0);
      views[1].fill(0);
      engine.vrel_process(frames, this.channels);
      this.tail -= frames;
      const wet = parameters.wet[0] >= 0.5;
      output[0].set(wet ? views[2] : views[0]);
      if (output.length > 1) output[1].set(wet ? views[3] : views[0]);
      return true;
    }
    this.channels = channels > 1 ? 2 : 1;
    views[0].set(input[0]);
    if (channels > 1) views[1].set(input[1]);
    engine.vrel_process(frames, this.channels);
    if (parameters.wet[0] >= 0.5) {
      output[0].set(views[2]);
      if (output.length > 1) output[1].set(views[3]);
    } else {
      output[0].set(input[0]);
      if (output.length > 1) output[1].set(input[channels > 1 ? 1 : 0]);
    }
    return true;
  }
}

registerProcessor("vrel", VrelProcessor);

// Whether this thread flushes subnormal numbers: one quantum whose first
// sample is the engine module's 2^-140 (or 0 where they are flushed).
class SubnormalProbe extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const engine = new WebAssembly.Instance(new WebAssembly.Module(options.processorOptions.wasm), {}).exports;
    this.probe = engine.vrel_subnormal_probe;
  }

  process(inputs, outputs) {
    outputs[0][0][0] = this.probe();
    return false;
  }
}

registerProcessor("vrel-subnormal-probe", SubnormalProbe);
