// The page's engine module (vrel-engine.wasm) at each oversampling factor
// against `vrel render --oversample N` of a native build, bit for bit, fed
// in render quanta of 128 frames as the page feeds it, with the latency
// compensated the way an offline render of the page does it: the first
// vrel_latency() output frames dropped and as many frames of silence fed
// after the input. Stereo and mono.
//   node tests/web/engine_oversampling.mjs SITE VREL PLUGIN WORKDIR
// Exits 77 (skipped) with the reason when the native tool is missing.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const [site, vrel, plugin, work] = process.argv.slice(2).map((p) => resolve(p));
if (!existsSync(vrel) || !existsSync(plugin)) {
  console.log(`SKIPPED: no native vrel tool and plug-in (${vrel}, ${plugin}): build the release preset first`);
  process.exit(77);
}
mkdirSync(work, { recursive: true });

// A float WAV of interleaved samples.
function writeWav(path, channels, samples, rate = 44100) {
  const data = Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(3, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * channels * 4, 28);
  header.writeUInt16LE(channels * 4, 32);
  header.writeUInt16LE(32, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  writeFileSync(path, Buffer.concat([header, data]));
}

// The samples of a float WAV's data chunk, interleaved.
function readWav(path) {
  const b = readFileSync(path);
  for (let at = 12; at + 8 <= b.length; ) {
    const id = b.toString("latin1", at, at + 4), size = b.readUInt32LE(at + 4);
    if (id === "data") return new Float32Array(b.buffer.slice(b.byteOffset + at + 8, b.byteOffset + at + 8 + size));
    at += 8 + size + (size & 1);
  }
  throw new Error(`${path}: no data chunk`);
}

// The module, as the page's render worker runs it.
function renderInModule(factor, values, left, right) {
  const wasm = readFileSync(join(site, "vrel-engine.wasm"));
  const engine = new WebAssembly.Instance(new WebAssembly.Module(wasm), {}).exports;
  if (engine._initialize) engine._initialize();
  engine.vrel_reset();
  values.forEach((v, i) => engine.vrel_set_parameter(i, v));
  if (engine.vrel_set_oversampling(factor) !== factor) throw new Error(`factor ${factor} not taken`);
  const latency = engine.vrel_latency();
  const channels = right ? 2 : 1;
  const quantum = 128, memory = engine.memory.buffer;
  const [inL, inR, outL, outR] = [0, 1, 2, 3].map((b) => new Float32Array(memory, engine.vrel_buffer(b), quantum));
  const total = left.length + latency;
  const resultL = new Float32Array(left.length), resultR = new Float32Array(left.length);
  for (let start = 0; start < total; start += quantum) {
    const n = Math.min(quantum, total - start);
    for (let i = 0; i < n; ++i) {
      const at = start + i;
      inL[i] = at < left.length ? left[at] : 0;
      if (channels === 2) inR[i] = at < left.length ? right[at] : 0;
    }
    engine.vrel_process(n, channels);
    for (let i = 0; i < n; ++i) {
      const at = start + i - latency;
      if (at >= 0 && at < left.length) {
        resultL[at] = outL[i];
        resultR[at] = outR[i];
      }
    }
  }
  return [resultL, resultR, latency];
}

const frames = 5000;
let seed = 5;
const noise = () => ((seed = (seed * 1664525 + 1013904223) >>> 0) / 4294967296 - 0.5) * 1.2;
const left = new Float32Array(frames).map(noise), right = new Float32Array(frames).map(noise);
const values = [0.9, 0.95, 0.3, 0.8, 0.4];
const sets = values.flatMap((v, i) => ["--set", `${i}=${v}`]);
let failures = 0;
for (const channels of [2, 1]) {
  const input = new Float32Array(frames * channels);
  for (let i = 0; i < frames; ++i) {
    input[i * channels] = left[i];
    if (channels === 2) input[i * channels + 1] = right[i];
  }
  const inPath = join(work, `in${channels}.wav`);
  writeWav(inPath, channels, input);
  for (const factor of [2, 4, 8, 16]) {
    const outPath = join(work, `out${channels}-${factor}.wav`);
    execFileSync(vrel, ["render", "--plugin", plugin, "-q", "-y", "--format", "float", ...sets,
                        "--oversample", String(factor), inPath, outPath]);
    const tool = readWav(outPath);
    const [l, r, latency] = renderInModule(factor, values, left, channels === 2 ? right : null);
    let same = tool.length === frames * 2;
    for (let i = 0; same && i < frames; ++i)
      same = Object.is(tool[2 * i], l[i]) && Object.is(tool[2 * i + 1], r[i]);
    console.log(`${same ? "ok  " : "FAIL"} ${channels === 2 ? "stereo" : "mono"} at ${factor}x ` +
                `(latency ${latency}): the module's render equals vrel render --oversample ${factor}`);
    if (!same) ++failures;
  }
}
process.exit(failures ? 1 : 0);
