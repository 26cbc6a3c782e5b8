// The page: opens audio, plays it through Vrel's engine in an AudioWorklet,
// renders it offline and saves the result. Every name, unit, display text,
// the preset file, the demo, the plot and the 16-bit dither come from the
// WebAssembly modules, built from the plug-in's and the vrel tool's sources.
// Whatever takes long (reading a file's samples, the render, its picture,
// the files to save) runs in a worker (vrel-page-worker.js) or on the audio
// thread, never on the page's main thread.
const $ = (id) => document.getElementById(id);

// Beyond this many bytes of decoded audio per copy, the page says the file is
// too long rather than let the browser run out of memory (it holds about
// four copies: input, output and two for saving).
const kMaxBytesPerCopy = 512 * 1024 * 1024;

// The oversampling factors the engine offers; 1 is the exact chain.
const kFactors = [1, 2, 4, 8, 16];

const state = {
  ready: false,        // the modules loaded and the controls built
  page: null,          // the page module (emscripten's glue)
  pageWasm: null,      // its compiled module, for the workers
  engineBytes: null,   // the engine's module, compiled by each worklet node and worker
  params: [],          // {name, label, initial, value, set, slider, output, display, range}
  oversampling: null,  // the entry of state.params that holds the oversampling factor
  latencies: {},       // factor to the frames the engine lags by at it
  rate: 44100,         // the rate the page renders at, for Hz and dB/s: the open audio's
  source: null,        // {id, name, stem, rate, frames, channels, buffer, decodedAt, rateNote}
  sources: 0,          // sources opened so far (each gets an id)
  opening: 0,          // the latest file asked for (a newer one supersedes it)
  pendingFile: null,   // a file given before the page was ready
  context: null,       // the AudioContext for listening
  node: null,
  player: null,        // {source, startedAt, offset}
  offset: 0,
  job: null,           // the render in progress: {key, cancelled, cancels}
  restartTimer: 0,
  rendered: null,      // {left, right, name, stem, rate, frames, values}
  saving: false,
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
  state.pageWasm = await modules.page;
  state.engineBytes = engineBytes;
  const engine = (await WebAssembly.instantiate(engineBytes, {})).instance.exports;
  if (engine._initialize) engine._initialize();
  engine.vrel_reset();
  for (const factor of kFactors) state.latencies[factor] = (engine.vrel_set_oversampling(factor), engine.vrel_latency());
}

class Cancelled extends Error {}

// One job in a worker of its own (see vrel-page-worker.js): resolves to its
// result; `report(share, phase)` hears its progress; cancel() ends it.
function workerJob(message, transfer, report) {
  const worker = new Worker("vrel-page-worker.js");
  let cancel;
  const promise = new Promise((resolve, reject) => {
    cancel = () => {
      worker.terminate();
      reject(new Cancelled());
    };
    worker.onerror = (e) => {
      worker.terminate();
      reject(new Error(e.message || "the worker stopped"));
    };
    worker.onmessage = ({ data }) => {
      if (data.progress !== undefined) return report(data.progress, data.phase);
      worker.terminate();
      if (data.error === undefined) resolve(data.done);
      else reject(Object.assign(new Error(data.error), { memory: data.memory }));
    };
    worker.postMessage(message, transfer);
  });
  return { promise, cancel };
}

const outOfMemory = (error) =>
  error.memory || error instanceof RangeError || /memory|allocation/i.test(String(error));

// A line of progress under a step ("open" or "render"): a bar and its text;
// null hides it.
function showBusy(where, share, words) {
  const box = $(`${where}-busy`);
  box.hidden = words === null;
  if (words === null) return;
  const bar = box.querySelector("progress");
  if (share === null) bar.removeAttribute("value");  // no share known: the bar moves on its own
  else bar.value = share;
  box.querySelector("span").textContent = words;
}

// Lets the browser run what waits (input, painting) before going on.
function yieldToPage() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(null);
  });
}

// A copy of `data`, made a few megabytes at a time between other tasks, to
// hand to a worker (a long file's copy made at once would hold the page).
async function copyInSlices(data) {
  const copy = new Float32Array(data.length), slice = 1 << 21;
  for (let start = 0; start < data.length; start += slice) {
    copy.set(data.subarray(start, start + slice), start);
    await yieldToPage();
  }
  return copy;
}

const percent = (share) => `${Math.floor(100 * share)} %`;
const secondsText = (ms) => `${(ms / 1000).toFixed(ms < 10000 ? 2 : 1)} s`;

// ---- Settings ---------------------------------------------------------------
// Each setting is one entry of state.params, drawn as one row of #params; the
// address, the preset, the render and its staleness go through the list, so
// that a setting added to it is carried everywhere.

function buildControls() {
  const page = state.page;
  const count = page._vrel_param_count();
  for (let i = 0; i < count; ++i) {
    const p = {
      engine: true,
      index: i,
      name: text(page._vrel_param_name(i)),
      label: text(page._vrel_param_label(i)),
      initial: page._vrel_param_initial(i),
      displayRange: text(page._vrel_param_range(i)),
      set: false,
      // How the address holds it: the exact float, from 0 to 1.
      format: floatText,
      parse: (t) => (Number(t) >= 0 && Number(t) <= 1 ? Math.fround(Number(t)) : "is no number from 0 to 1"),
    };
    p.value = p.initial;
    addSliderRow(p);
    state.params.push(p);
  }
  addOversampling();
  applyAddress();
  showUnits();
}

function addSliderRow(p) {
  const id = `param-${p.index}`;
  const row = document.createElement("div");
  row.className = "param";
  const label = document.createElement("label");
  label.htmlFor = id;
  label.textContent = p.name;
  p.slider = document.createElement("input");
  Object.assign(p.slider, { type: "range", id, min: 0, max: 1, step: "any" });
  p.slider.value = p.value;
  p.slider.setAttribute("aria-keyshortcuts", "Shift+ArrowLeft Shift+ArrowRight PageUp PageDown");
  p.output = document.createElement("output");
  p.output.htmlFor = id;
  const side = document.createElement("span");
  side.className = "side";
  p.display = document.createElement("span");
  p.range = document.createElement("span");
  side.append(p.display, p.range);
  p.slider.addEventListener("input", () => setParam(p, Math.fround(Number(p.slider.value))));
  p.slider.addEventListener("keydown", (e) => stepParam(p, e));
  row.append(label, p.slider, p.output, side);
  $("params").append(row);
}

// The oversampling factor: a list to choose from, 1 (the exact chain) by
// default; the address and the preset name it as the vrel tool's preset
// file does ("oversampling").
function addOversampling() {
  const p = {
    engine: false,
    name: "oversampling",
    initial: 1,
    value: 1,
    set: false,
    format: String,
    parse: (t) => (kFactors.includes(Number(t)) ? Number(t) : "is no factor of 1, 2, 4, 8 or 16"),
  };
  const row = document.createElement("div");
  row.className = "param";
  row.id = "oversampling-row";
  const label = document.createElement("label");
  label.htmlFor = "oversampling";
  label.textContent = "Oversampling";
  p.select = document.createElement("select");
  p.select.id = "oversampling";
  for (const factor of kFactors)
    p.select.add(new Option(factor === 1 ? "1× (off, exact)" : `${factor}×`, String(factor)));
  p.output = document.createElement("output");
  p.output.htmlFor = "oversampling";
  p.display = document.createElement("span");
  p.display.className = "side";
  p.select.setAttribute("aria-describedby", "oversampling-cost");
  p.display.id = "oversampling-cost";
  p.select.addEventListener("change", () => setParam(p, Number(p.select.value)));
  row.append(label, p.select, p.output, p.display);
  $("params").append(row);
  state.oversampling = p;
  state.params.push(p);
}

const engineParams = () => state.params.filter((p) => p.engine);
const factor = () => state.oversampling.value;

// What a factor costs: the chain runs at that many times the rate (that much
// work, and the samplers' on top), and the output lags by the samplers'
// delay, which the render compensates.
function showOversampling(p) {
  const n = p.value, latency = state.latencies[n] ?? 0;
  p.select.value = String(n);
  p.output.value = n === 1 ? "exact" : `${latency} frame${latency === 1 ? "" : "s"} of latency`;
  p.display.textContent = n === 1
    ? "the chain at the audio's own rate: no latency"
    : `the chain at ${n * state.rate} Hz: over ${n} times the work; a lag of ${latency} frames ` +
      `(${(1000 * latency / state.rate).toFixed(2)} ms) when playing, compensated in the render`;
}

// Arrow keys move a slider by 1 % of its travel, by 0.1 % with Shift; Page Up
// and Page Down by 10 % (Home and End are the browser's).
function stepParam(p, e) {
  const direction = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1, PageUp: 10, PageDown: -10 }[e.key];
  if (!direction || e.altKey || e.ctrlKey || e.metaKey) return;
  e.preventDefault();
  const step = e.shiftKey ? 0.001 : 0.01;
  const value = Math.round((p.value + direction * step) * 1e6) / 1e6;  // no float dust: 0.016, not 0.01600000005
  setParam(p, Math.fround(Math.min(1, Math.max(0, value))));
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
  if (!p.engine) return showOversampling(p);
  p.slider.value = p.value;
  p.output.value = unitsOf(p);
  const display = displayOf(p);
  p.display.dataset.display = display;
  p.display.textContent = display === p.output.value ? "" : `plug-in display: ${display}`;
  p.slider.setAttribute("aria-valuetext", p.output.value);
}

// Every value and range in units at the page's rate (again when it changes).
function showUnits() {
  showOversampling(state.oversampling);
  for (const p of engineParams()) {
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
  p.set = p.engine || value !== p.initial;
  showParam(p);
  if (state.node) applyToNode(p);
  writeSettingsToAddress();
  settingsChanged();
}

// A setting given to the playing engine: a parameter's value, or the
// oversampling factor (the worklet starts the chain afresh at it).
function applyToNode(p) {
  if (p.engine) state.node.parameters.get(`p${p.index}`).value = p.value;
  else state.node.port.postMessage({ oversampling: p.value });
}

// What the engine gets: the value, or -1 for a parameter not set.
function paramValues() {
  return engineParams().map((p) => (p.set ? p.value : -1));
}

// What a render depends on: the audio and every setting.
function currentKey() {
  return JSON.stringify([state.source && state.source.id, paramValues(), factor()]);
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
    .map((p) => `${encodeURIComponent(p.name)}=${encodeURIComponent(p.format(p.value))}`);
  history.replaceState(null, "", parts.length ? `#${parts.join("&")}` : location.pathname + location.search);
}

function decoded(raw) {
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;  // a stray '%': taken as typed
  }
}

// "#PreGain=0.25&Env%20speed=0.5": names as the plug-in gives them (case,
// spaces, '-' and '_' ignored, as the vrel tool reads them), values from 0
// to 1. Returns the values found (index to value) and what could not be read.
function parseAddress(hash) {
  const key = (s) => s.toLowerCase().replace(/[ _-]/g, "");
  const values = new Map(), problems = [];
  for (const part of hash.replace(/^#/, "").split("&").filter(Boolean)) {
    const at = part.indexOf("=");
    const name = decoded(at < 0 ? part : part.slice(0, at));
    const valueText = at < 0 ? "" : decoded(part.slice(at + 1)).trim();
    const p = state.params.find((q) => key(q.name) === key(name));
    const value = p && valueText !== "" ? p.parse(valueText) : null;
    if (!p) problems.push(`"${name}" is no setting of Vrel`);
    else if (valueText === "") problems.push(`${p.name} has no value`);
    else if (typeof value === "string") problems.push(`${p.name}=${valueText} ${value}`);
    else values.set(p, value);
  }
  return { values, problems };
}

// The settings the address holds; the others as the plug-in starts. Said so
// when part of the address cannot be read.
function applyAddress() {
  const { values, problems } = parseAddress(location.hash);
  let unset = false;
  for (const p of state.params) {
    unset ||= p.set && !values.has(p);
    p.set = values.has(p);
    p.value = p.set ? values.get(p) : p.initial;
  }
  showMessage(problems.length
    ? `The address asks for what the page cannot set: ${problems.join("; ")}. Those settings are ` +
      `left as the plug-in starts (parameters are ${engineParams().map((p) => p.name).join(", ")}, ` +
      `values from 0 to 1, e.g. #PreGain=0.25; oversampling is 1, 2, 4, 8 or 16, e.g. #oversampling=4).`
    : "");
  return unset;
}

// An address pasted into the open page: the controls move to it.
function addressChanged() {
  const unset = applyAddress();
  for (const p of state.params) {
    showParam(p);
    if (state.node && p.set) applyToNode(p);
  }
  if (unset && state.node) restartListening();
  settingsChanged();
}

function resetParams() {
  for (const p of state.params) {
    p.value = p.initial;
    p.set = false;
    showParam(p);
  }
  writeSettingsToAddress();
  if (state.node) restartListening();
  settingsChanged();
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
// page decodes at the file's own rate (no resampling); the rate and channels
// of Ogg Vorbis and MP3 (`lossy`: decoded by the browser's own decoder); null
// for others.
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
        return { ...fmt, wav: true, frames: fmt.blockAlign ? Math.floor(size / fmt.blockAlign) : null };
      }
      at += 8 + size + (size & 1);
    }
    return fmt && { ...fmt, wav: true };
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
  if (tag(0) === "OggS" && bytes.byteLength >= 64) {
    const packet = 27 + view.getUint8(26);
    const vorbis = packet + 16 <= bytes.byteLength &&
      String.fromCharCode(...new Uint8Array(bytes, packet, 7)) === "\x01vorbis";
    if (vorbis)
      return { rate: view.getUint32(packet + 12, true), channels: view.getUint8(packet + 11), lossy: "Ogg Vorbis" };
    return null;
  }
  return mp3Header(bytes);
}

// The first MPEG audio frame's header, after an ID3v2 tag if any.
function mp3Header(bytes) {
  const b = new Uint8Array(bytes, 0, Math.min(bytes.byteLength, 1 << 20));
  let at = 0;
  if (b.length >= 10 && b[0] === 0x49 && b[1] === 0x44 && b[2] === 0x33)  // "ID3"
    at = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]) + (b[5] & 0x10 ? 10 : 0);
  if (at + 4 > b.length || b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) return null;
  const version = (b[at + 1] >> 3) & 3, layer = (b[at + 1] >> 1) & 3, rateIndex = (b[at + 2] >> 2) & 3;
  if (version === 1 || layer === 0 || rateIndex === 3) return null;
  const rate = [44100, 48000, 32000][rateIndex] / { 3: 1, 2: 2, 0: 4 }[version];
  return { rate, channels: (b[at + 3] >> 6) === 3 ? 1 : 2, lossy: "MPEG audio" };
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
  showBusy("open", 0, null);
  showMessage(message);
  $("info").textContent = state.source ? sourceInfo() : "No audio open.";
}

// A file picked, dropped or waiting since before the page was ready. Read in
// a worker (WAV) or decoded by the browser (anything else), with progress;
// a file asked for later supersedes this one.
async function openFile(file) {
  if (!file) return;
  if (!state.ready) {
    state.pendingFile = file;
    $("info").textContent = `${file.name} opens as soon as Vrel has loaded…`;
    return;
  }
  showMessage("");
  const ticket = ++state.opening;
  const current = () => ticket === state.opening;
  if (file.size === 0) return refuse(`${file.name} is empty (0 bytes): there is no audio in it.`);
  if (file.size > 2 ** 31)
    return refuse(`${file.name} is too large to read into this page (${Math.round(file.size / 2 ** 20)} MB; ` +
                  `at most 2048 MB). Render it with the vrel tool, which streams any length.`);
  const started = performance.now();
  $("info").textContent = `Opening ${file.name}…`;
  showBusy("open", null, `Reading ${file.name}…`);
  let source;
  try {
    source = await readAudio(file, current);
  } catch (error) {
    if (!current()) return;
    const why = outOfMemory(error) ? "it is too long to hold in this page's memory"
                                   : `this browser cannot decode it as audio (${error.message || error})`;
    return refuse(`Cannot open ${file.name}: ${why}. Nothing was changed or sent anywhere.`);
  }
  if (!current()) return;
  if (typeof source === "string") return refuse(source);
  showBusy("open", 0, null);
  setSource(source);
  $("info").textContent += ` Opened in ${secondsText(performance.now() - started)}.`;
}

// The source for `file`, or the reason it is refused.
async function readAudio(file, current) {
  const name = file.name;
  let bytes = await file.arrayBuffer();
  const header = sniffHeader(bytes);
  if (header && header.channels > 2) return channelsRefused(name, header.channels);
  if (header && header.frames && header.rate) {
    const refusal = tooLong(header.frames, header.channels, header.rate);
    if (refusal) return `${name} ${refusal}`;
  }
  if (header && header.wav) {  // read in a worker, the samples as the tool reads them
    const reading = workerJob({ job: "wav", bytes }, [bytes],
                              (share) => current() && showBusy("open", share, `Reading ${name}… ${percent(share)}`));
    const wav = await reading.promise;
    if (!wav.unsupported) return makeSource(name, wav.rate, wav.channels, "");
    bytes = await file.arrayBuffer();  // an encoding the page does not read itself: the browser's
  }
  return decodeInBrowser(name, bytes, header, current);
}

// Decoded by the browser (off the main thread; it tells no progress): at the
// file's own rate when the header tells it, then 8- and 16-bit samples mapped
// back to the values the tool reads, in a worker.
async function decodeInBrowser(name, bytes, header, current) {
  const rate = header && header.rate >= 3000 && header.rate <= 768000 ? header.rate : null;
  const started = performance.now();
  const ticker = setInterval(() => current() && showBusy("open", null,
    `Decoding ${name} with this browser… ${Math.round((performance.now() - started) / 1000)} s`), 500);
  let buffer;
  try {
    buffer = await new OfflineAudioContext(1, 1, rate ?? 48000).decodeAudioData(bytes);
  } finally {
    clearInterval(ticker);
  }
  if (buffer.length === 0) return `${name} holds no audio: there is nothing to hear or render.`;
  if (buffer.numberOfChannels > 2) return channelsRefused(name, buffer.numberOfChannels);
  const refusal = tooLong(buffer.length, buffer.numberOfChannels, buffer.sampleRate);
  if (refusal) return `${name} ${refusal}`;
  let rateNote = !rate
    ? `This browser decoded ${name} at ${buffer.sampleRate} Hz, which may not be the file's own rate ` +
      `(the page cannot read it from this format; the vrel tool renders at the file's own rate), so a ` +
      `render may not match the vrel tool's bit for bit.`
    : header.lossy
      ? `This browser decodes ${header.lossy} with its own decoder, which may give other samples than the ` +
        `vrel tool's (libsndfile): a render may not match the tool's bit for bit.`
      : "";
  let channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
  if (header && header.integer && header.bits <= 16 && (header.bits === 8 || header.bits === 16)) {
    const values = await browserValues(header.bits);
    const copies = [];
    for (const data of channels) copies.push(await copyInSlices(data));
    const mapping = workerJob({ job: "rescale", channels: copies, values }, copies.map((d) => d.buffer),
                              (share) => current() && showBusy("open", share, `Reading ${name}… ${percent(share)}`));
    const mapped = await mapping.promise;
    if (mapped.unmapped)
      rateNote ||= `This browser turns ${header.bits}-bit samples into numbers the page cannot map ` +
                   `back to the file's: a render may not match the vrel tool's bit for bit.`;
    else channels = mapped.channels;
  }
  return makeSource(name, buffer.sampleRate, channels, rateNote, rate ? "" : "browser");
}

// A source: the samples for the workers and, unless it holds no frames, an
// AudioBuffer to play (which the samples then are).
async function makeSource(name, rate, channels, rateNote, decodedAt = "") {
  const frames = channels[0].length;
  if (channels.length > 2) return channelsRefused(name, channels.length);
  const refusal = tooLong(frames, channels.length, rate);
  if (refusal) return `${name} ${refusal}`;
  let buffer = null;
  if (frames > 0) {
    buffer = new AudioBuffer({ length: frames, numberOfChannels: channels.length, sampleRate: rate });
    const slice = 1 << 21;  // a few megabytes at a time, between other tasks
    for (const [c, data] of channels.entries())
      for (let start = 0; start < frames; start += slice) {
        buffer.copyToChannel(data.subarray(start, start + slice), c, start);
        await yieldToPage();
      }
    channels = channels.map((_, c) => buffer.getChannelData(c));
  }
  return { id: ++state.sources, name, stem: stemOf(name), rate, frames, channels, buffer, rateNote, decodedAt };
}

// Integer samples as the vrel tool reads them (libsndfile): n / 2^(bits-1).
// Browsers differ (Chromium divides positive 16-bit values by 32767), so the
// page decodes one WAV file holding every value of the depth and learns what
// this browser makes of each; the worker maps the decoded samples back.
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

async function useDemo() {
  if (!state.ready) return;
  showMessage("");
  const ticket = ++state.opening;  // a file still being read no longer opens
  const page = state.page;
  const rate = 44100;
  const frames = page._vrel_demo(rate);
  const channels = [0, 1].map((c) => new Float32Array(page.HEAPF32.buffer, page._vrel_demo_channel(c), frames).slice());
  page._vrel_demo_free();
  const source = await makeSource("the demo", rate, channels, "");
  if (ticket !== state.opening) return;
  source.stem = "vrel-demo";
  setSource(source);
}

function sourceInfo() {
  const { name, frames, rate, channels, decodedAt } = state.source;
  const layout = channels.length === 1
    ? "mono (fed to both of Vrel's inputs, as the vrel tool does; the output is stereo)"
    : "stereo";
  const rateText = decodedAt === "browser"
    ? `decoded by this browser at ${rate} Hz (not necessarily the file's own rate)` : `${rate} Hz`;
  const empty = frames === 0 ? " It holds no frames: a render gives an empty file, as the vrel tool's does." : "";
  return `${name}: ${describeLength(frames / rate)}, ${rateText}, ${layout}.${empty}`;
}

function setSource(source) {
  stopListening();
  state.source = source;
  state.offset = 0;
  setRate(source.rate);
  showUnits();
  $("info").textContent = sourceInfo();
  if (source.rateNote) showMessage(source.rateNote);
  $("play").disabled = !source.buffer;
  $("position").disabled = !source.buffer;
  $("render-run").disabled = false;
  showTime();
  settingsChanged();
}

// ---- Listening ------------------------------------------------------------

// A Vrel node in `context` with the current settings, playing Vrel's output
// (`wet`) or the dry input, at `oversampling` times the rate.
async function vrelNode(context, wet, oversampling = factor()) {
  await context.audioWorklet.addModule("vrel-worklet.js");
  const parameterData = { wet: wet ? 1 : 0 };
  paramValues().forEach((v, i) => { parameterData[`p${i}`] = v; });
  return new AudioWorkletNode(context, "vrel", {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    channelCountMode: "max",  // a mono file stays one channel: the shared input
    parameterData,
    processorOptions: { wasm: state.engineBytes, paramCount: engineParams().length, oversampling },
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
  const duration = state.source ? state.source.frames / state.source.rate : 0;
  const now = position();
  $("time").textContent = `${describeLength(now)} / ${describeLength(duration)}`;
  if (duration) $("position").value = now / duration;
}

function tick() {
  showTime();
  if (state.player) requestAnimationFrame(tick);
}

// ---- Offline render -------------------------------------------------------
// A render always matches what the page says it is: while one runs, a change
// of the settings or the audio starts it again with the new ones; once done,
// a change withdraws it (its Save buttons, note and picture) until the next.

function settingsChanged() {
  if (state.job || state.restartTimer) restartRender();
  else withdrawRender("The settings or the audio changed: render again to save.");
}

function withdrawRender(why) {
  if (!state.rendered) return;
  state.rendered = null;
  $("plot").replaceChildren();
  $("downloads").hidden = true;
  $("bits-note").hidden = true;
  $("save-status").textContent = "";
  $("render-status").textContent = why;
}

function cancelRender() {
  const job = state.job;
  if (!job) return;
  state.job = null;
  job.cancelled = true;
  job.cancels.forEach((cancel) => cancel());
}

// Ends the render in progress and starts it again once the controls have
// been still for a moment (a slider being dragged sends many changes).
function restartRender() {
  cancelRender();
  withdrawRender("");
  clearTimeout(state.restartTimer);
  $("render-status").textContent = "The settings or the audio changed during the render: it starts again.";
  showBusy("render", null, "Starting again…");
  state.restartTimer = setTimeout(() => {
    state.restartTimer = 0;
    renderOffline();
  }, 300);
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
// file's own rate: copies of its two channels. Oversampled, the context runs
// on for as many frames as the engine lags by (the worklet feeds it silence
// then), and as many are dropped from the start, as the vrel tool does.
async function renderInWorklet(buffer, report, job) {
  const latency = state.latencies[job.factor];
  const context = new OfflineAudioContext({ numberOfChannels: 2, length: buffer.length + latency,
                                            sampleRate: buffer.sampleRate });
  const node = await vrelNode(context, true, job.factor);
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(node).connect(context.destination);
  source.start(0);
  const steps = 50;
  for (let k = 1; k < steps; ++k) {
    context.suspend((buffer.duration * k) / steps).then(() => {
      if (!job.cancelled) report(k / steps);
      context.resume();
    }).catch(() => {});  // a time too close to another quantum's: no report there
  }
  const output = await context.startRendering();
  const channel = (c) => output.getChannelData(c).subarray(latency);
  return [await copyInSlices(channel(0)), await copyInSlices(channel(1))];
}

async function renderInWorker() {
  if (state.flushes === undefined) {  // asked once, at the first render
    try {
      state.flushes = await audioThreadFlushes();
    } catch {
      state.flushes = true;  // unknown: the worker's render is exact either way
    }
    document.body.dataset.audioThreadFlushes = String(state.flushes);
  }
  return state.flushes || new URLSearchParams(location.search).get("render") === "worker";
}

// The render, then its picture (in a worker); the time given is the time
// from the click to the result shown.
async function renderOffline() {
  cancelRender();
  clearTimeout(state.restartTimer);
  state.restartTimer = 0;
  const source = state.source;
  if (!source) return;
  const job = { key: currentKey(), values: paramValues(), factor: factor(), cancelled: false, cancels: [] };
  state.job = job;
  withdrawRender("");
  showMessage("");
  $("render-status").textContent = `Rendering ${source.name}…`;
  const started = performance.now();
  const report = (share, phase = "render") => {
    if (job.cancelled) return;
    showBusy("render", share, `${phase === "render" ? "Rendering" : "Drawing the picture"}… ${percent(share)}`);
  };
  report(0);
  try {
    const inWorker = (await renderInWorker()) || !source.buffer;
    const output = inWorker ? null : await renderInWorklet(source.buffer, report, job);
    if (job.cancelled) return;
    const title = `vrel: ${source.name} through Vrel (in the browser)`;
    const input = [];
    for (const data of source.channels) input.push(await copyInSlices(data));
    if (job.cancelled) return;
    const arrays = output ? [...input, ...output] : input;
    const work = workerJob({ job: "render", engine: state.engineBytes, module: state.pageWasm, values: job.values,
                             oversampling: job.factor, rate: source.rate, input, output, title }, arrays.map((d) => d.buffer), report);
    job.cancels.push(work.cancel);
    const result = await work.promise;
    if (job.cancelled) return;
    if (job.key !== currentKey()) return restartRender();
    state.job = null;
    showRendered(source, job, result, inWorker, performance.now() - started);
  } catch (error) {
    if (job.cancelled || error instanceof Cancelled) return;
    state.job = null;
    showBusy("render", 0, null);
    $("render-status").textContent = "";
    showMessage(`The render failed: ${outOfMemory(error) ? "not enough memory for a file this long"
                                                          : String(error.message || error)}.`);
  }
}

function showRendered(source, { values, factor }, result, inWorker, ms) {
  const { name, stem, rateNote, rate, frames } = source;
  state.rendered = { left: result.left, right: result.right, name, stem, rate, frames, values, factor };
  showBusy("render", 0, null);
  const speed = frames / rate / (ms / 1000);
  $("render-status").textContent =
    `Rendered ${describeLength(frames / rate)} of ${name}${factor > 1 ? ` at ${factor}× the rate` : ""} in ` +
    `${secondsText(ms)}, picture included` +
    (frames ? ` (${speed.toFixed(speed < 10 ? 1 : 0)}× real time).` : ".");
  $("downloads").hidden = false;
  const note = $("bits-note");
  const command = (name === "the demo" ? "vrel demo OUT.wav" : `vrel render "${name}" OUT.wav`) +
    ` --preset ${stem}.vrelpreset` + (factor > 1 ? ` --oversample ${factor}` : "");
  note.textContent = rateNote ||
    `Same bits as "${command}" (save the preset above${factor > 1 ? ", which holds the factor too" : ""}; add ` +
    `--format pcm16 for the 16-bit file, --format float for the other). The page processes in ` +
    `blocks of 128 frames, the tool in 512 unless told: while the controls stand still, Vrel's ` +
    `output does not depend on the block size.`;
  if (inWorker && frames)
    note.textContent = (state.flushes
      ? "This browser's audio thread flushes numbers below 2^-126 to zero, which would change " +
        "Vrel's quietest samples, so the page rendered in a background worker instead, with the " +
        "same engine and blocks. "
      : "Rendered in a background worker (the address asks for it), with the same engine and blocks. ") +
      note.textContent;
  note.hidden = false;
  $("plot").innerHTML = result.svg;  // made by the page module from numbers; the title is escaped there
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

// The render as a WAV file, made in a worker: 32-bit float, or 16-bit with
// the tool's TPDF dither. The render's samples go to the worker and back.
async function saveAudio(format) {
  const r = state.rendered;
  if (!r || state.saving) return;
  state.saving = true;
  const buttons = [$("save-float"), $("save-pcm16")];
  buttons.forEach((b) => { b.disabled = true; });
  const fileName = format === "float" ? `${r.stem}-vrel.wav` : `${r.stem}-vrel-16bit.wav`;
  const status = $("save-status");
  status.textContent = `Making ${fileName}…`;
  const started = performance.now();
  try {
    const work = workerJob({ job: "save", module: state.pageWasm, format, rate: r.rate, left: r.left, right: r.right },
                           [r.left.buffer, r.right.buffer],
                           (share) => showBusy("render", share, `Making ${fileName}… ${percent(share)}`));
    const { blob, clipped, left, right } = await work.promise;
    Object.assign(r, { left, right });
    save(blob, fileName);
    status.textContent = `Saved ${fileName} (${(blob.size / 2 ** 20).toFixed(1)} MB) in ` +
                         `${secondsText(performance.now() - started)}.`;
    if (clipped) showMessage(`${clipped} samples beyond full scale were clipped in the 16-bit file.`);
  } catch (error) {
    status.textContent = "";
    withdrawRender("");  // its samples went to the worker and did not come back
    showMessage(`Saving failed: ${outOfMemory(error) ? "not enough memory" : error.message || error}. ` +
                `Render again to save.`);
  } finally {
    state.saving = false;
    buttons.forEach((b) => { b.disabled = false; });
    if (!state.job) showBusy("render", 0, null);
  }
}

// The preset file the vrel tool reads, and writes with --save-preset: the
// oversampling line as the tool writes it, when the factor is above 1.
function savePreset() {
  const preset = withFloats(paramValues(), (values) => text(state.page._vrel_preset_text(values))) +
    (factor() > 1 ? `oversampling     = ${factor()}\n` : "");
  const stem = state.source ? state.source.stem : "vrel";
  save(new Blob([preset], { type: "text/plain" }), `${stem}.vrelpreset`);
}

// ---- Wiring ---------------------------------------------------------------

function chooseFile() {
  if (state.ready) $("file").click();
}

function wire() {
  $("file").addEventListener("change", (e) => {
    openFile(e.target.files[0]);
    e.target.value = "";  // the same file chosen again opens again
  });
  $("open").addEventListener("click", chooseFile);
  $("demo").addEventListener("click", useDemo);
  const drop = $("drop");
  drop.addEventListener("keydown", (e) => {
    if (e.target !== drop || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    chooseFile();
  });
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
  window.addEventListener("hashchange", () => state.ready && addressChanged());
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
  $("save-float").addEventListener("click", () => saveAudio("float"));
  $("save-pcm16").addEventListener("click", () => saveAudio("pcm16"));
}

async function main() {
  document.body.dataset.started = "1";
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
  state.ready = true;
  for (const id of ["open", "file", "demo", "reset", "save-preset"]) $(id).disabled = false;
  $("drop").removeAttribute("aria-disabled");
  $("info").textContent = "Open a file, or use the demo.";
  $("about").textContent =
    `Vrel's engine: ${Math.round(state.engineBytes.byteLength / 1024)} kB of WebAssembly, compiled from the ` +
    `plug-in's own sources; page ready ${Math.round(performance.now())} ms after it was asked for.`;
  document.body.dataset.ready = String(Math.round(performance.now()));
  if (state.pendingFile) openFile(state.pendingFile);
}

main();
