// The page's heavy work, off its main thread: reading a WAV file's samples,
// mapping a browser's decoded integers back to the file's, the offline
// render (for browsers whose audio thread flushes subnormal numbers, or when
// the address asks for it), the before/after picture and the files to save.
// Each job is one message {job, ...}; the worker posts {progress} as it goes
// and then {done} (or {error}). The page starts a worker per job and ends it
// to cancel one.

// The page's module (emscripten's glue, vrel-page.js), instantiated from the
// compiled module the page hands over.
let pageModule = null;
function page(module) {
  if (!pageModule) {
    importScripts("vrel-page.js");
    pageModule = createVrelPage({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(module, imports).then((instance) => receive(instance));
        return {};
      },
    });
  }
  return pageModule;
}

const progress = (share) => postMessage({ progress: share });

// ---- WAV ------------------------------------------------------------------

// Integer samples as the vrel tool reads them (libsndfile): n / 2^(bits-1),
// 8-bit samples unsigned; 32-bit float as stored. Null for any other
// encoding (the page then lets the browser decode the file).
function wavLayout(bytes) {
  const view = new DataView(bytes);
  const tag = (at) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
  if (bytes.byteLength < 12 || tag(0) !== "RIFF" || tag(8) !== "WAVE") return null;
  let fmt = null;
  for (let at = 12; at + 8 <= bytes.byteLength;) {
    const id = tag(at), size = view.getUint32(at + 4, true);
    if (id === "fmt " && size >= 16 && at + 24 <= bytes.byteLength) {
      let format = view.getUint16(at + 8, true);
      if (format === 0xfffe && size >= 40 && at + 34 <= bytes.byteLength) format = view.getUint16(at + 32, true);
      fmt = { format, channels: view.getUint16(at + 10, true), rate: view.getUint32(at + 12, true),
              blockAlign: view.getUint16(at + 20, true), bits: view.getUint16(at + 22, true) };
    } else if (id === "data" && fmt) {
      const { format, channels, bits, blockAlign } = fmt;
      const known = (format === 1 && [8, 16, 24].includes(bits)) || (format === 3 && bits === 32);
      if (!known || channels < 1 || channels > 2 || blockAlign !== channels * (bits / 8)) return null;
      const available = Math.min(size, bytes.byteLength - (at + 8));
      return { ...fmt, offset: at + 8, frames: Math.floor(available / blockAlign) };
    }
    at += 8 + size + (size & 1);
  }
  return null;
}

function readWav(bytes) {
  const layout = wavLayout(bytes);
  if (!layout) return { value: { unsupported: true } };
  const { channels, frames, bits, format, offset } = layout;
  const view = new DataView(bytes, offset);
  const out = Array.from({ length: channels }, () => new Float32Array(frames));
  const bytesPer = bits / 8;
  const read = format === 3 ? (at) => view.getFloat32(at, true)
    : bits === 8 ? (at) => (view.getUint8(at) - 128) / 128
    : bits === 16 ? (at) => view.getInt16(at, true) / 32768
    : (at) => ((view.getUint8(at) | (view.getUint8(at + 1) << 8) | (view.getInt8(at + 2) << 16))) / 8388608;
  const slice = 1 << 20;
  for (let start = 0; start < frames; start += slice) {
    const end = Math.min(frames, start + slice);
    for (let c = 0; c < channels; ++c) {
      const data = out[c];
      for (let i = start, at = (start * channels + c) * bytesPer; i < end; ++i, at += channels * bytesPer)
        data[i] = read(at);
    }
    progress(end / frames);
  }
  return { value: { rate: layout.rate, bits, channels: out }, transfer: out.map((d) => d.buffer) };
}

// ---- A browser's integers mapped back to the file's ----------------------

// `values[k]` is what this browser decodes the integer k - 2^(bits-1) to;
// each sample becomes that integer / 2^(bits-1). Unmapped when a sample is
// no such value.
function rescale({ channels, values }) {
  const half = values.length / 2;
  for (const data of channels) {
    for (let i = 0; i < data.length; ++i) {
      const f = data[i];
      const guess = Math.round(f * half) + half;
      let k = -1;
      for (const d of [0, -1, 1]) if (values[guess + d] === f) { k = guess + d; break; }
      if (k < 0) return { value: { unmapped: true } };
      data[i] = (k - half) / half;
      if ((i & 0xfffff) === 0) progress(i / data.length);
    }
  }
  return { value: { channels }, transfer: channels.map((d) => d.buffer) };
}

// ---- The render and its picture --------------------------------------------

// Vrel's engine fed in blocks of 128 frames, as the AudioWorklet feeds it:
// the same module, and the same values (below 0: not set), at `factor` times
// the rate. The engine's lag is compensated as the vrel tool compensates it:
// as many frames of silence fed after the input, as many dropped from the
// start of the output.
function renderFrames(wasm, values, factor, input, report) {
  const frames = input[0].length;
  const engine = new WebAssembly.Instance(new WebAssembly.Module(wasm), {}).exports;
  if (engine._initialize) engine._initialize();
  engine.vrel_reset();
  values.forEach((v, i) => { if (v >= 0) engine.vrel_set_parameter(i, v); });
  engine.vrel_set_oversampling(factor);
  const latency = engine.vrel_latency(), total = frames + latency;
  const quantum = 128;
  const memory = engine.memory.buffer;
  const buffer = (b) => new Float32Array(memory, engine.vrel_buffer(b), quantum);
  const [inL, inR, outL, outR] = [0, 1, 2, 3].map(buffer);
  const left = new Float32Array(frames), right = new Float32Array(frames);
  const every = Math.max(quantum, Math.ceil(total / 100 / quantum) * quantum);
  for (let start = 0; start < total; start += quantum) {
    const n = Math.min(quantum, total - start), given = Math.max(0, Math.min(n, frames - start));
    inL.fill(0);
    inR.fill(0);
    inL.set(input[0].subarray(start, start + given));
    if (input.length === 2) inR.set(input[1].subarray(start, start + given));
    engine.vrel_process(n, input.length);
    const skip = Math.max(0, latency - start), kept = Math.min(n - skip, frames - (start + skip - latency));
    if (kept > 0) {
      left.set(outL.subarray(skip, skip + kept), start + skip - latency);
      right.set(outR.subarray(skip, skip + kept), start + skip - latency);
    }
    if ((start + quantum) % every === 0) report(Math.min(1, (start + n) / total));
  }
  return [left, right];
}

// Calls `use` with `values` in the page module's memory.
function withFloats(m, values, use) {
  const pointer = m._malloc(Math.max(1, values.length) * 4);
  m.HEAPF32.set(values, pointer / 4);
  try {
    return use(pointer);
  } finally {
    m._free(pointer);
  }
}

// The picture the vrel tool draws with --plot, from the same code.
function plot(m, rate, input, output, title, values, report) {
  const channels = input.length, frames = input[0].length;
  const collector = m._vrel_plot_new(rate, channels);
  const chunk = 65536;
  const dryPtr = m._malloc(chunk * channels * 4), wetPtr = m._malloc(chunk * channels * 4);
  for (let start = 0; start < frames; start += chunk) {
    const n = Math.min(chunk, frames - start);
    const dry = new Float32Array(m.HEAPF32.buffer, dryPtr, n * channels);
    const wet = new Float32Array(m.HEAPF32.buffer, wetPtr, n * channels);
    for (let c = 0; c < channels; ++c) {
      const from = input[c], to = output[c];
      for (let i = 0, at = c; i < n; ++i, at += channels) {
        dry[at] = from[start + i];
        wet[at] = to[start + i];
      }
    }
    m._vrel_plot_add(collector, dryPtr, wetPtr, n);
    report((start + n) / frames);
  }
  m._free(dryPtr);
  m._free(wetPtr);
  const titleBytes = m.lengthBytesUTF8(title) + 1;
  const titlePtr = m._malloc(titleBytes);
  m.stringToUTF8(title, titlePtr, titleBytes);
  const svg = withFloats(m, values, (v) => m.UTF8ToString(m._vrel_plot_svg(collector, titlePtr, v)));
  m._free(titlePtr);
  m._vrel_plot_free(collector);
  return svg;
}

async function render({ engine, module, values, oversampling, rate, input, output, title }) {
  const frames = input[0].length;
  if (!output) {
    output = renderFrames(engine, values, oversampling, input, (share) => postMessage({ progress: share, phase: "render" }));
  }
  let svg = "";
  if (frames > 0) {
    const m = await page(module);
    svg = plot(m, rate, input, output, title, values, (share) => postMessage({ progress: share, phase: "plot" }));
  }
  return { value: { left: output[0], right: output[1], svg }, transfer: [output[0].buffer, output[1].buffer] };
}

// ---- Files to save ----------------------------------------------------------

// A WAV file: the 44-byte header the vrel tool writes for 16-bit audio, and
// for float the format chunk with its fact chunk.
function wavHeader(rate, bitsPerSample, dataBytes, frames) {
  const float = bitsPerSample === 32;
  const size = float ? 56 : 44;
  const view = new DataView(new ArrayBuffer(size));
  const tag = (at, s) => { for (let i = 0; i < 4; ++i) view.setUint8(at + i, s.charCodeAt(i)); };
  const blockAlign = 2 * (bitsPerSample / 8);
  tag(0, "RIFF");
  view.setUint32(4, size + dataBytes - 8, true);
  tag(8, "WAVE");
  tag(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, float ? 3 : 1, true);
  view.setUint16(22, 2, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * blockAlign, true);
  view.setUint16(32, blockAlign, true);
  view.setUint16(34, bitsPerSample, true);
  let at = 36;
  if (float) {
    tag(at, "fact");
    view.setUint32(at + 4, 4, true);
    view.setUint32(at + 8, frames, true);
    at += 12;
  }
  tag(at, "data");
  view.setUint32(at + 4, dataBytes, true);
  return view.buffer;
}

// 32-bit float, or 16-bit with the tool's TPDF dither (one generator over the
// whole file, interleaved), in slices of a second or so.
async function save({ module, format, rate, left, right }) {
  const frames = left.length, slice = 1 << 16;
  const parts = [];
  let clipped = 0;
  if (format === "float") {
    for (let start = 0; start < frames; start += slice) {
      const n = Math.min(slice, frames - start), out = new Float32Array(2 * n);
      for (let i = 0; i < n; ++i) {
        out[2 * i] = left[start + i];
        out[2 * i + 1] = right[start + i];
      }
      parts.push(out);
      progress((start + n) / frames);
    }
  } else {
    const m = await page(module);
    const quantizer = m._vrel_quantizer_new(1);
    const inPtr = m._malloc(2 * slice * 4), outPtr = m._malloc(2 * slice * 2);
    for (let start = 0; start < frames; start += slice) {
      const n = Math.min(slice, frames - start);
      const samples = new Float32Array(m.HEAPF32.buffer, inPtr, 2 * n);
      for (let i = 0; i < n; ++i) {
        samples[2 * i] = left[start + i];
        samples[2 * i + 1] = right[start + i];
      }
      m._vrel_quantize16(quantizer, inPtr, outPtr, 2 * n);
      parts.push(new Int16Array(m.HEAP16.buffer, outPtr, 2 * n).slice());
      progress((start + n) / frames);
    }
    clipped = m._vrel_quantizer_clipped(quantizer);
    m._free(inPtr);
    m._free(outPtr);
    m._vrel_quantizer_free(quantizer);
  }
  const bits = format === "float" ? 32 : 16;
  const blob = new Blob([wavHeader(rate, bits, frames * 2 * (bits / 8), frames), ...parts], { type: "audio/wav" });
  return { value: { blob, clipped, left, right }, transfer: [left.buffer, right.buffer] };
}

const jobs = { wav: ({ bytes }) => readWav(bytes), rescale, render, save };

onmessage = async ({ data }) => {
  try {
    const { value, transfer = [] } = await jobs[data.job](data);
    postMessage({ done: value }, transfer);
  } catch (error) {
    postMessage({ error: String((error && error.message) || error), memory: error instanceof RangeError });
  }
};
