// The page: opens audio, plays it through Vrel's engine in an AudioWorklet,
// renders it offline and saves the result. Every name, unit, display text,
// the preset file, the demo, the plot and the 16-bit dither come from the
// WebAssembly modules, built from the plug-in's and the vrel tool's sources.
const $ = (id) => document.getElementById(id);

// Beyond this many bytes of decoded audio per copy, the page says the file is
// too long rather than let the browser run out of memory (it holds about
// four copies: input, output and two for saving).
const kMaxBytesPerCopy = 512 * 1024 * 1024;

const state = {
  page: null,          // the page module (emscripten's glue)
  engineBytes: null,   // the engine's module, compiled by each worklet node
  params: [],          // {name, label, initial, value, set, slider, output, display, range}
  rate: 44100,         // the rate the page renders at, for Hz and dB/s: the open audio's
  source: null,        // {name, stem, buffer, rateNote}
  context: null,       // the AudioContext for listening
  node: null,
  player: null,        // {source, startedAt, offset}
  offset: 0,
  rendered: null,      // {left, right, name, stem, seconds}
};

// ---- The modules ------------------------------------------------------------

function text(pointer) {
  return state.page.UTF8ToString(pointer);
}

// Calls `use` with `count` floats of the page module's memory filled from
// `values`; frees them afterwards.
function withFloats(values, use) {
  const page = state.page;
  const pointer = page._malloc(values.length * 4);
  page.HEAPF32.set(values, pointer / 4);
  try {
    return use(pointer);
  } finally {
    page._free(pointer);
  }
}

// Both modules were asked for by index.html before anything else, and the
// page's compiled as it arrived; here the page's is instantiated by
// emscripten's glue (vrel-page.js).
async function loadModules() {
  const modules = self.vrelModules;
  if (!modules) throw new Error("no WebAssembly");
  let failed;
  const failure = new Promise((resolve, reject) => { failed = reject; });
  const page = createVrelPage({
    instantiateWasm(imports, receive) {
      modules.page.then((module) => WebAssembly.instantiate(module, imports))
        .then((instance) => receive(instance), failed);
      return {};
    },
  });
  const [pageModule, engineBytes] = await Promise.all([Promise.race([page, failure]), modules.engine]);
  state.page = pageModule;
  state.engineBytes = engineBytes;
}

// ---- Parameters -------------------------------------------------------------

function buildControls() {
  const page = state.page;
  const count = page._vrel_param_count();
  const grid = $("params");
  for (let i = 0; i < count; ++i) {
    const p = {
      index: i,
      name: text(page._vrel_param_name(i)),
      label: text(page._vrel_param_label(i)),
      initial: page._vrel_param_initial(i),
      displayRange: text(page._vrel_param_range(i)),
      set: false,
    };
    p.value = p.initial;
    const id = `param-${i}`;
    const label = document.createElement("label");
    label.htmlFor = id;
    label.textContent = p.name;
    p.slider = document.createElement("input");
    Object.assign(p.slider, { type: "range", id, min: 0, max: 1, step: "any" });
    p.slider.value = p.value;
    p.output = document.createElement("output");
    p.output.htmlFor = id;
    const side = document.createElement("span");
    side.className = "side";
    p.display = document.createElement("span");
    p.range = document.createElement("span");
    side.append(p.display, p.range);
    p.slider.addEventListener("input", () => setParam(p, Math.fround(Number(p.slider.value))));
    grid.append(label, p.slider, p.output, side);
    state.params.push(p);
  }
  readSettingsFromAddress();
  showUnits();
}

// The display as the plug-in shows it: its own text and unit.
function displayOf(p) {
  const shown = p.set ? text(state.page._vrel_param_display(p.index, p.value))
                      : text(state.page._vrel_param_initial_display(p.index));
  return `${shown.trim()} ${p.label}`;
}

// The value as the vrel tool shows it, from the tool's own code: the
// cut-offs in Hz and the envelope in dB/s at the page's rate, the gains in
// dB as the plug-in displays them.
function unitsOf(p, value = p.set ? p.value : -1) {
  return text(state.page._vrel_param_units(p.index, value));
}

function showParam(p) {
  p.slider.value = p.value;
  p.output.value = unitsOf(p);
  const display = displayOf(p);
  p.display.dataset.display = display;
  p.display.textContent = display === p.output.value ? "" : `plug-in display: ${display}`;
  p.slider.setAttribute("aria-valuetext", p.output.value);
}

// Every value and range in units at the page's rate (again when it changes).
function showUnits() {
  for (const p of state.params) {
    const low = unitsOf(p, 0), high = unitsOf(p, 1);
    p.range.textContent = low.endsWith(p.label) && high.endsWith(p.label) && p.label
      ? p.displayRange : `${low} .. ${high}`;
    showParam(p);
  }
  $("units-note").textContent =
    `Hz and dB/s at ${state.rate} Hz, ${state.source ? `the rate of ${state.source.name}` : "the demo's rate"}` +
    ` (the rate the page renders at; Vrel's filters and envelope work per sample).`;
}

function setRate(rate) {
  if (rate === state.rate) return;
  state.rate = rate;
  state.page._vrel_set_rate(rate);
}

function setParam(p, value) {
  p.value = value;
  p.set = true;
  showParam(p);
  if (state.node) state.node.parameters.get(`p${p.index}`).value = value;
  writeSettingsToAddress();
  staleRender();
}

// What the worklet gets: the value, or -1 for a parameter not set.
function paramValues() {
  return state.params.map((p) => (p.set ? p.value : -1));
}

// Shortest text that reads back as the same float (the address and the
// preset hold exact values).
function floatText(value) {
  for (let digits = 1; digits <= 9; ++digits) {
    const t = Number(value.toPrecision(digits)).toString();
    if (Math.fround(Number(t)) === value) return t;
  }
  return value.toString();
}

function writeSettingsToAddress() {
  const parts = state.params.filter((p) => p.set)
    .map((p) => `${encodeURIComponent(p.name)}=${floatText(p.value)}`);
  history.replaceState(null, "", parts.length ? `#${parts.join("&")}` : location.pathname);
}

// "#PreGain=0.25&Env%20speed=0.5": names as the plug-in gives them (case,
// spaces, '-' and '_' ignored, as the vrel tool reads them), values from 0 to 1.
function readSettingsFromAddress() {
  const key = (s) => s.toLowerCase().replace(/[ _-]/g, "");
  const unknown = [];
  for (const part of location.hash.slice(1).split("&").filter(Boolean)) {
    const [rawName, rawValue = ""] = part.split("=");
    const name = decodeURIComponent(rawName);
    const value = Number(decodeURIComponent(rawValue));
    const p = state.params.find((q) => key(q.name) === key(name));
    if (!p || !(value >= 0 && value <= 1)) {
      unknown.push(name);
      continue;
    }
    p.value = Math.fround(value);
    p.set = true;
  }
  if (unknown.length)
    showMessage(`The address names settings this page ignores: ${unknown.join(", ")} ` +
                `(parameters are ${state.params.map((p) => p.name).join(", ")}, values 0 to 1).`);
}

function resetParams() {
  for (const p of state.params) {
    p.value = p.initial;
    p.set = false;
    showParam(p);
  }
  writeSettingsToAddress();
  if (state.node) restartListening();
  staleRender();
}

// ---- Opening audio ----------------------------------------------------------

function showMessage(message) {
  $("message").textContent = message;
  $("message").hidden = !message;
}

function stemOf(name) {
  return name.replace(/\.[^.]*$/, "") || "audio";
}

// Rate, channels and frames from a WAV, FLAC or AIFF header, so that the
// page decodes at the file's own rate (no resampling); null for others.
function sniffHeader(bytes) {
  const view = new DataView(bytes);
  const tag = (at) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
  if (bytes.byteLength < 12) return null;
  if (tag(0) === "RIFF" && tag(8) === "WAVE") {
    let fmt = null;
    for (let at = 12; at + 8 <= bytes.byteLength;) {
      const id = tag(at), size = view.getUint32(at + 4, true);
      if (id === "fmt " && at + 24 <= bytes.byteLength) {
        const format = view.getUint16(at + 8, true);
        fmt = { channels: view.getUint16(at + 10, true), rate: view.getUint32(at + 12, true),
                blockAlign: view.getUint16(at + 20, true), bits: view.getUint16(at + 22, true),
                integer: format !== 3 && format !== 0x11 };
      } else if (id === "data" && fmt) {
        return { ...fmt, frames: fmt.blockAlign ? Math.floor(size / fmt.blockAlign) : null };
      }
      at += 8 + size + (size & 1);
    }
    return fmt;
  }
  if (tag(0) === "fLaC" && bytes.byteLength >= 42) {
    const b = new Uint8Array(bytes, 8, 34);
    const rate = (b[10] << 12) | (b[11] << 4) | (b[12] >> 4);
    const channels = ((b[12] >> 1) & 7) + 1;
    const bits = (((b[12] & 1) << 4) | (b[13] >> 4)) + 1;
    const frames = (b[13] & 15) * 2 ** 32 + ((b[14] << 24) >>> 0) + (b[15] << 16) + (b[16] << 8) + b[17];
    return { rate, channels, bits, integer: true, frames: frames || null };
  }
  if (tag(0) === "FORM" && (tag(8) === "AIFF" || tag(8) === "AIFC")) {
    for (let at = 12; at + 8 <= bytes.byteLength;) {
      const id = tag(at), size = view.getUint32(at + 4, false);
      if (id === "COMM" && at + 26 <= bytes.byteLength) {
        const exponent = (view.getUint16(at + 16, false) & 0x7fff) - 16383;
        const mantissa = view.getUint32(at + 18, false) * 2 ** 32 + view.getUint32(at + 22, false);
        return { channels: view.getUint16(at + 8, false), frames: view.getUint32(at + 10, false),
                 bits: view.getUint16(at + 14, false), integer: tag(8) === "AIFF",
                 rate: Math.round(mantissa * 2 ** (exponent - 63)) };
      }
      at += 8 + size + (size & 1);
    }
  }
  return null;
}

function describeLength(seconds) {
  const m = Math.floor(seconds / 60), s = Math.floor(seconds % 60);
  return `${m}:${String(s).padStart(2, "0")}`;
}

function tooLong(frames, channels, rate) {
  const bytes = frames * Math.max(channels, 2) * 4;
  if (bytes <= kMaxBytesPerCopy) return null;
  return `is too long to hold in this page's memory: ${describeLength(frames / rate)} at ${rate} Hz ` +
         `takes ${Math.round(bytes / 2 ** 20)} MB per copy, and the page holds about four ` +
         `(at most ${Math.round(kMaxBytesPerCopy / 2 ** 20)} MB each). Render it with the vrel tool, ` +
         `which streams any length.`;
}

function channelsRefused(name, channels) {
  return `${name} has ${channels} channels; Vrel takes one or two (the vrel tool refuses ` +
         `such a file too). Mix it down to stereo first.`;
}

// A file the page will not use: the message, and the open audio stays.
function refuse(message) {
  showMessage(message);
  $("info").textContent = state.source ? sourceInfo() : "No audio open.";
}

async function openFile(file) {
  showMessage("");
  if (!file) return;
  if (file.size > 2 ** 31)
    return refuse(`${file.name} is too large to read into this page (${Math.round(file.size / 2 ** 20)} MB; ` +
                  `at most 2048 MB). Render it with the vrel tool, which streams any length.`);
  $("info").textContent = `Reading ${file.name}…`;
  let bytes;
  try {
    bytes = await file.arrayBuffer();
  } catch (error) {
    showMessage(`Cannot read ${file.name}: ${error.message}`);
    return;
  }
  const header = sniffHeader(bytes);
  if (header && header.channels > 2) return refuse(channelsRefused(file.name, header.channels));
  if (header && header.frames && header.rate) {
    const refusal = tooLong(header.frames, header.channels, header.rate);
    if (refusal) return refuse(`${file.name} ${refusal}`);
  }
  let rate = header && header.rate >= 3000 && header.rate <= 768000 ? header.rate : null;
  let buffer;
  try {
    // Decoded at the file's own rate when the header tells it: no resampling.
    const decoder = new OfflineAudioContext(1, 1, rate ?? 48000);
    buffer = await decoder.decodeAudioData(bytes);
  } catch (error) {
    const why = error instanceof RangeError || /memory|allocation/i.test(String(error))
      ? "it is too long to hold in this page's memory"
      : "this browser cannot decode it as audio";
    return refuse(`Cannot open ${file.name}: ${why} (${error.message || error}). ` +
                  `Nothing was changed or sent anywhere.`);
  }
  if (buffer.length === 0) return refuse(`${file.name} holds no audio: there is nothing to hear or render.`);
  if (buffer.numberOfChannels > 2) return refuse(channelsRefused(file.name, buffer.numberOfChannels));
  const refusal = tooLong(buffer.length, buffer.numberOfChannels, buffer.sampleRate);
  if (refusal) return refuse(`${file.name} ${refusal}`);
  let rateNote = rate ? "" :
    `This browser decoded it at ${buffer.sampleRate} Hz; the page cannot tell whether that is ` +
    `the file's own rate, so a render may not match the vrel tool's bit for bit.`;
  if (header && header.integer && header.bits <= 16 && !(await rescaleIntegers(buffer, header.bits)))
    rateNote ||= `This browser turns ${header.bits}-bit samples into numbers the page cannot map ` +
                 `back to the file's: a render may not match the vrel tool's bit for bit.`;
  setSource({ name: file.name, stem: stemOf(file.name), buffer, rateNote });
}

// Integer samples as the vrel tool reads them (libsndfile): n / 2^(bits-1).
// Browsers differ (Chromium divides positive 16-bit values by 32767), so the
// page decodes one WAV file holding every value of the depth, learns what
// this browser makes of each, and maps the decoded samples back. False when
// a sample does not map back (then the file is left as the browser gave it).
const decodedValues = {};
async function browserValues(bits) {
  if (decodedValues[bits]) return decodedValues[bits];
  const count = 2 ** bits, bytesPer = bits / 8;
  const bytes = new ArrayBuffer(44 + count * bytesPer);
  const view = new DataView(bytes);
  const tag = (at, t) => { for (let i = 0; i < 4; ++i) view.setUint8(at + i, t.charCodeAt(i)); };
  tag(0, "RIFF"); view.setUint32(4, bytes.byteLength - 8, true); tag(8, "WAVE"); tag(12, "fmt ");
  view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
  view.setUint32(24, 8000, true); view.setUint32(28, 8000 * bytesPer, true);
  view.setUint16(32, bytesPer, true); view.setUint16(34, bits, true);
  tag(36, "data"); view.setUint32(40, count * bytesPer, true);
  for (let k = 0; k < count; ++k) {  // value k - count/2 at index k
    if (bits === 8) view.setUint8(44 + k, k);
    else view.setInt16(44 + 2 * k, k - count / 2, true);
  }
  const decoded = await new OfflineAudioContext(1, 1, 8000).decodeAudioData(bytes);
  return (decodedValues[bits] = decoded.getChannelData(0).slice());
}

async function rescaleIntegers(buffer, bits) {
  if (bits !== 8 && bits !== 16) return true;  // deeper samples reach float exactly
  const values = await browserValues(bits);
  const half = values.length / 2;
  const mapped = [];
  for (let c = 0; c < buffer.numberOfChannels; ++c) {
    const data = buffer.getChannelData(c);
    const out = new Float32Array(data.length);
    for (let i = 0; i < data.length; ++i) {
      const f = data[i];
      const guess = Math.round(f * half) + half;
      let k = -1;
      for (const d of [0, -1, 1]) if (values[guess + d] === f) { k = guess + d; break; }
      if (k < 0) return false;
      out[i] = (k - half) / half;
    }
    mapped.push(out);
  }
  mapped.forEach((out, c) => buffer.copyToChannel(out, c));
  return true;
}

function useDemo() {
  showMessage("");
  const page = state.page;
  const rate = 44100;
  const frames = page._vrel_demo(rate);
  const buffer = new AudioBuffer({ length: frames, numberOfChannels: 2, sampleRate: rate });
  for (let c = 0; c < 2; ++c)
    buffer.copyToChannel(new Float32Array(page.HEAPF32.buffer, page._vrel_demo_channel(c), frames), c);
  page._vrel_demo_free();
  setSource({ name: "the demo", stem: "vrel-demo", buffer, rateNote: "" });
}

function sourceInfo() {
  const { name, buffer } = state.source;
  const channels = buffer.numberOfChannels === 1
    ? "mono (fed to both of Vrel's inputs, as the vrel tool does; the output is stereo)"
    : "stereo";
  return `${name}: ${describeLength(buffer.duration)}, ${buffer.sampleRate} Hz, ${channels}.`;
}

function setSource(source) {
  stopListening();
  state.source = source;
  state.offset = 0;
  setRate(source.buffer.sampleRate);
  showUnits();
  $("info").textContent = sourceInfo();
  if (source.rateNote) showMessage(source.rateNote);
  $("play").disabled = false;
  $("position").disabled = false;
  $("render-run").disabled = false;
  showTime();
  staleRender();
}

// ---- Listening ------------------------------------------------------------

// A Vrel node in `context` with the current settings, playing Vrel's output
// (`wet`) or the dry input.
async function vrelNode(context, wet) {
  await context.audioWorklet.addModule("vrel-worklet.js");
  const parameterData = { wet: wet ? 1 : 0 };
  paramValues().forEach((v, i) => { parameterData[`p${i}`] = v; });
  return new AudioWorkletNode(context, "vrel", {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    channelCountMode: "max",  // a mono file stays one channel: the shared input
    parameterData,
    processorOptions: { wasm: state.engineBytes, paramCount: state.params.length },
  });
}

function hearingWet() {
  return document.querySelector("input[name=hear]:checked").value === "wet";
}

async function startListening() {
  if (!state.context) state.context = new AudioContext({ latencyHint: "playback" });
  const context = state.context;
  await context.resume();
  if (!state.node) {
    state.node = await vrelNode(context, hearingWet());
    state.node.connect(context.destination);
  }
  const source = context.createBufferSource();
  source.buffer = state.source.buffer;
  source.loop = $("loop").checked;
  source.connect(state.node);
  source.onended = () => {
    if (state.player && state.player.source === source) {
      state.player = null;
      state.offset = 0;
      $("play").textContent = "Play";
      showTime();
    }
  };
  const rate = state.source.buffer.sampleRate;
  $("rate-note").textContent = context.sampleRate === rate ? "" :
    `Played at this device's ${context.sampleRate} Hz (the browser resamples the ${rate} Hz file; ` +
    `the render below keeps the file's rate, at which the Hz and dB/s above hold).`;
  const offset = state.offset % state.source.buffer.duration;
  source.start(0, offset);
  state.player = { source, startedAt: context.currentTime, offset };
  $("play").textContent = "Pause";
  requestAnimationFrame(tick);
}

function position() {
  if (!state.player) return state.offset;
  const elapsed = state.context.currentTime - state.player.startedAt + state.player.offset;
  const duration = state.source.buffer.duration;
  return $("loop").checked ? elapsed % duration : Math.min(elapsed, duration);
}

function stopListening() {
  if (!state.player) return;
  state.offset = position();
  const { source } = state.player;
  state.player = null;
  source.onended = null;
  source.stop();
  source.disconnect();
  $("play").textContent = "Play";
}

// A fresh engine (after "Initial values", whose parameters it cannot take back).
function restartListening() {
  const playing = !!state.player;
  stopListening();
  state.node.disconnect();
  state.node = null;
  if (playing) startListening();
}

function showTime() {
  const duration = state.source ? state.source.buffer.duration : 0;
  const now = position();
  $("time").textContent = `${describeLength(now)} / ${describeLength(duration)}`;
  if (duration) $("position").value = now / duration;
}

function tick() {
  showTime();
  if (state.player) requestAnimationFrame(tick);
}

// ---- Offline render -------------------------------------------------------

function staleRender() {
  if (!state.rendered) return;
  state.rendered = null;
  $("plot").replaceChildren();
  $("downloads").hidden = true;
  $("bits-note").hidden = true;
  $("render-status").textContent = "The settings or the audio changed: render again to save.";
}

// Whether this browser's audio thread flushes subnormal numbers to zero:
// one quantum of the probe processor, which outputs the engine module's
// 2^-140 (see vrel-worklet.js).
async function audioThreadFlushes() {
  const context = new OfflineAudioContext(1, 128, 44100);
  await context.audioWorklet.addModule("vrel-worklet.js");
  const node = new AudioWorkletNode(context, "vrel-subnormal-probe", {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
    processorOptions: { wasm: state.engineBytes },
  });
  node.connect(context.destination);
  const out = await context.startRendering();
  return out.getChannelData(0)[0] === 0;
}

// The render through the AudioWorklet, in an OfflineAudioContext at the
// file's own rate.
async function renderInWorklet(buffer, values, report) {
  const context = new OfflineAudioContext({ numberOfChannels: 2, length: buffer.length,
                                            sampleRate: buffer.sampleRate });
  const node = await vrelNode(context, true);
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(node).connect(context.destination);
  source.start(0);
  const steps = 50;
  for (let k = 1; k < steps; ++k) {
    context.suspend((buffer.duration * k) / steps).then(() => {
      report(k / steps);
      context.resume();
    }).catch(() => {});  // a time too close to another quantum's: no report there
  }
  return context.startRendering();
}

// The same render in a worker, off the audio thread.
function renderInWorker(buffer, values, report) {
  return new Promise((resolve, reject) => {
    const worker = new Worker("vrel-render-worker.js");
    worker.onerror = (e) => { worker.terminate(); reject(new Error(e.message)); };
    worker.onmessage = ({ data }) => {
      if (data.progress !== undefined) return report(data.progress);
      worker.terminate();
      const out = new AudioBuffer({ length: buffer.length, numberOfChannels: 2, sampleRate: buffer.sampleRate });
      out.copyToChannel(data.left, 0);
      out.copyToChannel(data.right, 1);
      resolve(out);
    };
    worker.postMessage({
      wasm: state.engineBytes, values,
      left: buffer.getChannelData(0),
      right: buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : null,
    });
  });
}

async function renderOffline() {
  const { buffer, name, stem, rateNote } = state.source;
  const values = paramValues();
  $("render-run").disabled = true;
  $("downloads").hidden = true;
  $("bits-note").hidden = true;
  const progress = $("progress");
  progress.hidden = false;
  progress.value = 0;
  const started = performance.now();
  const report = (share) => {
    progress.value = share;
    $("render-status").textContent = `Rendering… ${Math.round(100 * share)} %`;
  };
  if (state.flushes === undefined) {  // asked once, at the first render
    try {
      state.flushes = await audioThreadFlushes();
    } catch {
      state.flushes = true;  // unknown: the worker's render is exact either way
    }
    document.body.dataset.audioThreadFlushes = String(state.flushes);
  }
  const inWorker = state.flushes || new URLSearchParams(location.search).get("render") === "worker";
  let output;
  try {
    output = await (inWorker ? renderInWorker : renderInWorklet)(buffer, values, report);
  } catch (error) {
    progress.hidden = true;
    $("render-run").disabled = false;
    const why = error instanceof RangeError || /memory|allocation/i.test(String(error))
      ? "not enough memory for a file this long" : String(error.message || error);
    showMessage(`The render failed: ${why}.`);
    return;
  }
  const seconds = (performance.now() - started) / 1000;
  progress.value = 1;
  progress.hidden = true;
  $("render-run").disabled = false;
  state.rendered = { left: output.getChannelData(0), right: output.getChannelData(1), name, stem,
                     rate: buffer.sampleRate, values, seconds };
  const speed = buffer.duration / seconds;
  $("render-status").textContent =
    `Rendered ${describeLength(buffer.duration)} in ${seconds.toFixed(2)} s ` +
    `(${speed.toFixed(speed < 10 ? 1 : 0)}× real time).`;
  $("downloads").hidden = false;
  const note = $("bits-note");
  const command = name === "the demo" ? "vrel demo OUT.wav" : `vrel render "${name}" OUT.wav`;
  note.textContent = rateNote ||
    `Same bits as "${command} --preset ${stem}.vrelpreset" (save the preset above; add ` +
    `--format pcm16 for the 16-bit file, --format float for the other). The page processes in ` +
    `blocks of 128 frames, the tool in 512 unless told: while the controls stand still, Vrel's ` +
    `output does not depend on the block size.`;
  if (inWorker)
    note.textContent = (state.flushes
      ? "This browser's audio thread flushes numbers below 2^-126 to zero, which would change " +
        "Vrel's quietest samples, so the page rendered in a background worker instead, with the " +
        "same engine and blocks. "
      : "Rendered in a background worker (the address asks for it), with the same engine and blocks. ") +
      note.textContent;
  note.hidden = false;
  drawPlot(buffer, output);
}

// The picture the vrel tool draws with --plot, from the same code.
function drawPlot(input, output) {
  const page = state.page;
  const channels = input.numberOfChannels;
  const plot = page._vrel_plot_new(input.sampleRate, channels);
  const chunk = 65536;
  const dryPtr = page._malloc(chunk * channels * 4);
  const wetPtr = page._malloc(chunk * channels * 4);
  const inData = [input.getChannelData(0), input.getChannelData(channels - 1)];
  const outData = [output.getChannelData(0), output.getChannelData(1)];
  for (let start = 0; start < input.length; start += chunk) {
    const n = Math.min(chunk, input.length - start);
    const dry = new Float32Array(page.HEAPF32.buffer, dryPtr, n * channels);
    const wet = new Float32Array(page.HEAPF32.buffer, wetPtr, n * channels);
    for (let i = 0; i < n; ++i)
      for (let c = 0; c < channels; ++c) {
        dry[i * channels + c] = inData[c][start + i];
        wet[i * channels + c] = outData[c][start + i];
      }
    page._vrel_plot_add(plot, dryPtr, wetPtr, n);
  }
  page._free(dryPtr);
  page._free(wetPtr);
  const title = `vrel: ${state.source.name} through Vrel (in the browser)`;
  const titleBytes = page.lengthBytesUTF8(title) + 1;
  const titlePtr = page._malloc(titleBytes);
  page.stringToUTF8(title, titlePtr, titleBytes);
  const svg = withFloats(state.rendered.values, (values) => text(page._vrel_plot_svg(plot, titlePtr, values)));
  page._free(titlePtr);
  page._vrel_plot_free(plot);
  $("plot").innerHTML = svg;  // made by the page module from numbers; the title is escaped there
}

// ---- Saving ---------------------------------------------------------------

function save(blob, name) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

// A WAV file: the 44-byte header the vrel tool writes for 16-bit audio, and
// for float the format chunk with its fact chunk.
function wav(rate, bitsPerSample, data, frames) {
  const float = bitsPerSample === 32;
  const header = float ? 56 : 44;
  const bytes = new ArrayBuffer(header + data.byteLength);
  const view = new DataView(bytes);
  const tag = (at, s) => { for (let i = 0; i < 4; ++i) view.setUint8(at + i, s.charCodeAt(i)); };
  const blockAlign = 2 * (bitsPerSample / 8);
  tag(0, "RIFF");
  view.setUint32(4, bytes.byteLength - 8, true);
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
  view.setUint32(at + 4, data.byteLength, true);
  new Uint8Array(bytes, header).set(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
  return new Blob([bytes], { type: "audio/wav" });
}

function interleaved() {
  const { left, right } = state.rendered;
  const out = new Float32Array(left.length * 2);
  for (let i = 0; i < left.length; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  return out;
}

function saveFloat() {
  const r = state.rendered;
  save(wav(r.rate, 32, interleaved(), r.left.length), `${r.stem}-vrel.wav`);
}

// 16-bit with the tool's TPDF dither, one generator over the whole file.
function savePcm16() {
  const r = state.rendered;
  const page = state.page;
  const samples = interleaved();
  const out = new Int16Array(samples.length);
  const quantizer = page._vrel_quantizer_new(1);
  const chunk = 1 << 18;
  const inPtr = page._malloc(chunk * 4), outPtr = page._malloc(chunk * 2);
  for (let start = 0; start < samples.length; start += chunk) {
    const n = Math.min(chunk, samples.length - start);
    page.HEAPF32.set(samples.subarray(start, start + n), inPtr / 4);
    page._vrel_quantize16(quantizer, inPtr, outPtr, n);
    out.set(new Int16Array(page.HEAP16.buffer, outPtr, n), start);
  }
  const clipped = page._vrel_quantizer_clipped(quantizer);
  page._free(inPtr);
  page._free(outPtr);
  page._vrel_quantizer_free(quantizer);
  if (clipped) showMessage(`${clipped} samples beyond full scale were clipped in the 16-bit file.`);
  save(wav(r.rate, 16, out, r.left.length), `${r.stem}-vrel-16bit.wav`);
}

function savePreset() {
  const preset = withFloats(paramValues(), (values) => text(state.page._vrel_preset_text(values)));
  const stem = state.source ? state.source.stem : "vrel";
  save(new Blob([preset], { type: "text/plain" }), `${stem}.vrelpreset`);
}

// ---- Wiring ---------------------------------------------------------------

function wire() {
  $("file").addEventListener("change", (e) => openFile(e.target.files[0]));
  $("demo").addEventListener("click", useDemo);
  const drop = $("drop");
  drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    openFile(e.dataTransfer.files[0]);
  });
  // A file dropped anywhere else must not make the browser open it instead.
  window.addEventListener("dragover", (e) => e.preventDefault());
  window.addEventListener("drop", (e) => e.preventDefault());
  $("play").addEventListener("click", () => (state.player ? stopListening() : startListening()));
  $("loop").addEventListener("change", () => {
    if (state.player) state.player.source.loop = $("loop").checked;
  });
  for (const radio of document.querySelectorAll("input[name=hear]"))
    radio.addEventListener("change", () => {
      if (state.node) state.node.parameters.get("wet").value = hearingWet() ? 1 : 0;
    });
  $("position").addEventListener("input", () => {
    const playing = !!state.player;
    stopListening();
    state.offset = Number($("position").value) * state.source.buffer.duration;
    showTime();
    if (playing) startListening();
  });
  $("reset").addEventListener("click", resetParams);
  $("save-preset").addEventListener("click", savePreset);
  $("render-run").addEventListener("click", renderOffline);
  $("save-float").addEventListener("click", saveFloat);
  $("save-pcm16").addEventListener("click", savePcm16);
}

async function main() {
  wire();
  try {
    await loadModules();
  } catch (error) {
    $("info").textContent = "";
    showMessage(`Vrel could not start in this browser: ${error.message || error}. ` +
                `The page needs WebAssembly and AudioWorklet (any current Chromium, Firefox or Safari).`);
    return;
  }
  buildControls();
  $("info").textContent = "Open a file, or use the demo.";
  $("about").textContent =
    `Vrel's engine: ${Math.round(state.engineBytes.byteLength / 1024)} kB of WebAssembly, compiled from the ` +
    `plug-in's own sources; page ready ${Math.round(performance.now())} ms after it was asked for.`;
  document.body.dataset.ready = String(Math.round(performance.now()));
}

main();
