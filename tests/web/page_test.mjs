// The page in headless Chromium (Debian's), served from this machine, against
// the vrel tool of a native build:
//   node tests/web/page_test.mjs SITE VREL PLUGIN WORKDIR
// Renders fixtures offline through the page's AudioWorklet and compares the
// saved files with `vrel render` of the same files and the preset the page
// saved; checks that the controls change the output, the address keeps the
// settings, bad files get a clear message, nothing leaves the machine, and
// the real-time player runs; then the page as people use it: a render kept
// current when the controls or the audio change under it, a phone's screen,
// a long file read with progress and its heavy work off the main thread,
// bad and changed addresses, controls held until the page is ready, the
// keyboard and the live status, rates, files with no audio, the page opened
// from disk; and the oversampling factor, carried by the address, the preset
// and the render (equal to vrel render --oversample N). Prints the module sizes, the page's cold load time (median of
// fresh browsers, see load_time.mjs) and the offline render time of a
// 5-minute stereo file, and saves screenshots at a desktop and a phone width
// (the desktop one also to $VREL_WEB_SCREENSHOT when set; the README's come
// from page_figures.mjs).
// Exits 77 (skipped) with the reason when Chromium, the driver or the tool
// is missing.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync, copyFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { chromiumArgs, coldLoads, machineLoad, median, serve } from "./load_time.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const [site, vrel, plugin, work] = process.argv.slice(2).map((p) => resolve(p));
const chromiumPath = process.env.VREL_CHROMIUM ?? "/usr/bin/chromium";

function skip(reason) {
  console.log(`SKIPPED: ${reason}`);
  process.exit(77);
}
if (!existsSync(chromiumPath)) skip(`no Chromium at ${chromiumPath} (Debian: chromium)`);
let chromium;
try {
  const require = createRequire(join(here, "package.json"));
  ({ chromium } = require("playwright-core"));
} catch {
  skip(`the driver playwright-core is not installed: run npm ci in ${here}`);
}
if (!existsSync(vrel) || !existsSync(plugin))
  skip(`no native vrel tool and plug-in to compare with (${vrel}, ${plugin}): build the release preset first`);
mkdirSync(work, { recursive: true });

let passed = 0, failed = 0;
function check(ok, what, detail = "") {
  if (ok) ++passed; else ++failed;
  console.log(`${ok ? "ok  " : "FAIL"}  ${what}${!ok && detail ? `: ${detail}` : ""}`);
}

// ---- Fixtures, from integers only -----------------------------------------

function lcg(seed) {
  let s = seed >>> 0;
  return () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0);
}

// A WAV file of `channels` channels: 32-bit float or 16-bit.
function wavFile(rate, channels, frames, bits, sample) {
  const bytesPer = bits / 8, header = 44;
  const buffer = Buffer.alloc(header + frames * channels * bytesPer);
  buffer.write("RIFF", 0);
  buffer.writeUInt32LE(buffer.length - 8, 4);
  buffer.write("WAVEfmt ", 8);
  buffer.writeUInt32LE(16, 16);
  buffer.writeUInt16LE(bits === 32 ? 3 : 1, 20);
  buffer.writeUInt16LE(channels, 22);
  buffer.writeUInt32LE(rate, 24);
  buffer.writeUInt32LE(rate * channels * bytesPer, 28);
  buffer.writeUInt16LE(channels * bytesPer, 32);
  buffer.writeUInt16LE(bits, 34);
  buffer.write("data", 36);
  buffer.writeUInt32LE(frames * channels * bytesPer, 40);
  for (let i = 0; i < frames; ++i)
    for (let c = 0; c < channels; ++c) {
      const at = header + (i * channels + c) * bytesPer;
      if (bits === 32) buffer.writeFloatLE(sample(i, c), at);
      else buffer.writeInt16LE(sample(i, c), at);
    }
  return buffer;
}

// Bursts of noise that fall in powers of two, then silence: every level for
// the envelope follower, exact in float.
function burstSample(seed) {
  const next = lcg(seed), next2 = lcg(seed + 1);
  return (i, c) => {
    const x = (c === 0 ? next : next2)();
    const noise = (x | 0) / 2 ** 31;
    const level = 2 ** -((i >> 11) % 8);
    return (i % 40000) < 30000 ? Math.fround(noise * level * 0.9) : 0;
  };
}

const fixtures = {
  stereo: join(work, "burst-48k-float.wav"),
  mono: join(work, "burst-44k-mono16.wav"),
  flac: join(work, "burst-44k.flac"),
  six: join(work, "six-channels.wav"),
  garbage: join(work, "not-audio.wav"),
  huge: join(work, "promises-hours.wav"),
  long: join(work, "five-minutes.wav"),
};
writeFileSync(fixtures.stereo, wavFile(48000, 2, 96000, 32, burstSample(1)));
{
  const s = burstSample(5);
  writeFileSync(fixtures.mono, wavFile(44100, 1, 70000, 16, (i, c) => Math.round(s(i, c) * 32767)));
}
execFileSync(vrel, ["render", "--plugin", plugin, "-q", "-y", "--format", "pcm16", "--set", "PostGain=0.2",
                    fixtures.stereo, fixtures.flac.replace(".flac", "-src.wav")]);
execFileSync(vrel, ["render", "--plugin", plugin, "-q", "-y", "--set", "PreGain=0", "--set", "PostGain=0.3333333",
                    fixtures.flac.replace(".flac", "-src.wav"), fixtures.flac]);
writeFileSync(fixtures.six, wavFile(44100, 6, 1000, 16, () => 0));
writeFileSync(fixtures.garbage, Buffer.from("This is a text file with a .wav name.\n".repeat(40)));
{
  // A header that promises 2^32 bytes of 16-bit stereo at 8000 Hz: some 37 hours.
  const b = wavFile(8000, 2, 100, 16, () => 0);
  b.writeUInt32LE(0xfffffff0, 40);
  writeFileSync(fixtures.huge, b);
}
{
  const next = lcg(9);
  writeFileSync(fixtures.long, wavFile(44100, 2, 300 * 44100, 16, () => (next() | 0) >> 18));
}

// ---- WAV files as chunks ----------------------------------------------------

function chunks(bytes) {
  const out = {};
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString("latin1", at, at + 4), size = bytes.readUInt32LE(at + 4);
    out[id] = bytes.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  return out;
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return `byte ${i} of ${n}`;
  return a.length === b.length ? "none" : `lengths ${a.length} and ${b.length}`;
}

// What the vrel tool shows for settings at a rate: the values in brackets
// of `vrel bench`'s settings line ("PreCutOff 0.2 (332 Hz), ..."). A value
// of null is not set.
function toolShows(rate, values) {
  const sets = values.flatMap((v, i) => (v === null ? [] : ["--set", `${i}=${v}`]));
  const out = execFileSync(vrel, ["bench", "--plugin", plugin, "--rate", String(rate), "--seconds", "0.001", ...sets],
                           { encoding: "utf8" });
  const line = out.split("\n").find((l) => l.startsWith("settings"));
  return [...line.matchAll(/\(([^()]*)\)(?:, |$)/g)].map((m) => m[1]);
}

// The preset the page saved in its previous version at the address
// #Env%20speed=0.8&PreGain=0.3&PostGain=0.45.
const previousPreset = `# vrel preset: name = value from 0 to 1 (the display in the comment)
# PreCutOff      (not set: 0.999000 Not Hz)
Env speed        = 0.800000012  # -0.00484 dB/sample
PreGain          = 0.300000012  # 35.70659 dB
# PostCutOff     (not set: 0.999000 Not Hz)
PostGain         = 0.449999988  # 2.606674 dB
`;

function toolRender(input, output, ...options) {
  execFileSync(vrel, ["render", "--plugin", plugin, "-q", "-y", ...options, input, output]);
  return readFileSync(output);
}

// ---- The server and the browser -------------------------------------------

const server = await serve(site);
const origin = server.origin;

// Cold first loads first, each in a browser of its own.
const coldRepeat = 5;
const cold = (await coldLoads(chromium, chromiumPath, [origin], coldRepeat))[origin];

const browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 900 } });
const requests = [];
context.on("request", (r) => requests.push(`${r.method()} ${r.url()}`));
// Long tasks on the page's main thread, and the page module's calls made
// there (the heavy ones belong in workers): counted from the first script.
await context.addInitScript(() => {
  window.vrelLongestTask = 0;
  window.vrelMainThreadCalls = {};
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.vrelLongestTask = Math.max(window.vrelLongestTask, e.duration);
    }).observe({ type: "longtask", buffered: true });
  } catch {}
  let factory;
  Object.defineProperty(window, "createVrelPage", {
    configurable: true,
    set(f) { factory = f; },
    get() {
      return factory && ((options) => factory(options).then((m) => {
        for (const name of ["_vrel_plot_add", "_vrel_quantize16"]) {
          const f = m[name];
          m[name] = (...a) => { window.vrelMainThreadCalls[name] = (window.vrelMainThreadCalls[name] ?? 0) + 1; return f(...a); };
        }
        return m;
      }));
    },
  });
});
const page = await context.newPage();
const errors = [];
page.on("pageerror", (e) => errors.push(e.message));

let failure = null;
try {
  await runChecks();
} catch (error) {
  failure = error;
}
await browser.close();
server.stop();
if (failure) {
  console.log(`FAIL  the run stopped: ${failure.stack || failure}`);
  ++failed;
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);

// ---- The checks -----------------------------------------------------------

async function openPage(hash = "") {
  await page.goto("about:blank");  // a new document even when only the part after '#' differs
  await page.goto(`${origin}/${hash}`);
  await page.waitForSelector("body[data-ready]", { timeout: 20000 });
  return page.$eval("body", (b) => Number(b.dataset.ready));
}

async function openFixture(path) {
  await page.evaluate(() => { document.getElementById("info").textContent = ""; });
  await page.setInputFiles("#file", path);
  await page.waitForFunction(() => !document.getElementById("message").hidden ||
                             /Hz/.test(document.getElementById("info").textContent), null, { timeout: 60000 });
}

async function setSlider(index, value) {
  await page.evaluate(([i, v]) => {
    const slider = document.getElementById(`param-${i}`);
    slider.value = v;
    slider.dispatchEvent(new Event("input"));
  }, [index, value]);
}

// The sliders' values as the page shows them, after setting `values` (null:
// not set, which "Initial values" gives all five).
async function pageShows(values) {
  if (values.includes(null)) await page.click("#reset");
  for (const [i, v] of values.entries()) if (v !== null) await setSlider(i, String(v));
  return page.$$eval("#params output[for^=param-]", (os) => os.map((o) => o.textContent));
}

async function renderInPage() {
  await page.click("#render-run");
  await page.waitForSelector("#downloads:not([hidden])", { timeout: 120000 });
  return page.textContent("#render-status");
}

async function download(button, name) {
  const [file] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
  const path = join(work, `page-${name}`);
  await file.saveAs(path);
  return { bytes: readFileSync(path), path, suggested: file.suggestedFilename() };
}

async function runChecks() {
  await openPage();
  const againMs = await openPage("?again");
  const sizes = ["vrel-engine.wasm", "vrel-page.wasm"].map((f) => `${f} ${statSync(join(site, f)).size} bytes`);
  console.log(`info  modules: ${sizes.join(", ")}; page ready for a file ${median(cold)} ms after the ` +
              `navigation started on a cold first load (a new browser and profile each time; median of ` +
              `${cold.length}: ${cold.join(", ")} ms), ${againMs} ms loaded again; ${machineLoad()}`);

  // The controls come from the module: the plug-in's names and displays.
  const names = await page.$$eval("#params label", (ls) => ls.map((l) => l.textContent));
  check(names.join(",") === "PreCutOff,Env speed,PreGain,PostCutOff,PostGain,Oversampling",
        "the controls carry the plug-in's parameter names, then the oversampling", names.join(","));
  const preGainShown = await page.textContent("#params output[for=param-2]");
  check(/6\.020599 dB/.test(await page.textContent("#params")), "the initial PreGain shows as the plug-in shows it", preGainShown);

  // The values in Hz, dB/s and dB are the tool's, at the rate the page
  // renders at: the demo's 44.1 kHz before a file is open, then the file's.
  const initialAtDemoRate = await pageShows([null, null, null, null, null]);
  const initialTool = toolShows(44100, [null, null, null, null, null]);
  await openFixture(fixtures.stereo);
  check(/48000 Hz, stereo/.test(await page.textContent("#info")), "a 48 kHz stereo file opens at its own rate");
  const unitCases = [
    [null, null, null, null, null],    // as the plug-in starts
    [0, 0, 0, 0, 0],                   // the bottom of every range
    [1, 1, 1, 1, 1],                   // the top
    [0.2, 0.5, 0.3, 0.05, 0.45],
    [0.99, 0.999, 0.999, 0.9999, 0.001],  // cut-offs that keep the whole band within 3 dB
  ];
  const unitRows = [[44100, initialAtDemoRate, initialTool]];
  for (const values of unitCases) unitRows.push([48000, await pageShows(values), toolShows(48000, values)]);
  const unitMismatches = unitRows.filter(([, p, t]) => JSON.stringify(p) !== JSON.stringify(t))
    .map(([rate, p, t]) => `at ${rate} Hz the page shows ${p.join(" | ")}, the tool ${t.join(" | ")}`);
  const middle = unitRows[4][1];
  check(unitMismatches.length === 0 && / Hz$/.test(middle[0]) && / dB\/s$/.test(middle[1]) && / dB$/.test(middle[2]),
        "the sliders show the tool's values in Hz, dB/s and dB at the rate the page renders at, ends included",
        unitMismatches.join("; ") || middle.join(" | "));
  await page.click("#reset");
  await renderInPage();
  const flushes = await page.$eval("body", (b) => b.dataset.audioThreadFlushes);
  const path = flushes === "true" ? "yes, so the page renders in a worker" : "no, so the page renders through the AudioWorklet";
  console.log(`info  this browser's audio thread flushes subnormal numbers: ${path}`);
  const initial = await download("#save-float", "initial.wav");
  check(initial.suggested === "burst-48k-float-vrel.wav", "the render is named after the input", initial.suggested);
  const toolInitial = toolRender(fixtures.stereo, join(work, "tool-initial.wav"), "--format", "float");
  check(chunks(initial.bytes).data.equals(chunks(toolInitial).data),
        "initial settings: the page's float render equals vrel render's, bit for bit",
        firstDifference(chunks(initial.bytes).data, chunks(toolInitial).data));

  // Controls moved: the output changes, the address holds the values, the
  // saved preset gives the tool the same bits, at any block size.
  await setSlider(2, "0.3");
  await setSlider(4, "0.45");
  await setSlider(1, "0.8");
  // The sliders and what the plug-in displays (the values in Hz and dB/s
  // follow the rate of the open audio).
  const settingsShown = () => page.evaluate(() => JSON.stringify([
    [...document.querySelectorAll("#params input")].map((s) => s.value),
    [...document.querySelectorAll("#params .side > :first-child")].map((d) => d.dataset.display)]));
  const shown = await settingsShown();
  const pageDisplays = await page.$$eval("#params .side > :first-child", (ds) => ds.map((d) => d.dataset.display));
  const hash = await page.evaluate(() => location.hash);
  check(/PreGain=0\.3/.test(hash) && /PostGain=0\.45/.test(hash) && /Env%20speed=0\.8/.test(hash),
        "the address holds the settings", hash);
  check(!!(await page.$("#downloads[hidden]")), "a change of settings withdraws the old render");
  await renderInPage();
  const moved = await download("#save-float", "moved.wav");
  const moved16 = await download("#save-pcm16", "moved16.wav");
  const preset = await download("#save-preset", "preset.vrelpreset");
  check(preset.suggested === "burst-48k-float.vrelpreset", "the preset is named after the input", preset.suggested);
  check(!chunks(moved.bytes).data.equals(chunks(initial.bytes).data), "the controls change the output");
  // The tool prints what the plug-in displays for the settings in effect.
  const table = execFileSync(vrel, ["render", "--plugin", plugin, "-y", "--format", "float", "--preset", preset.path, fixtures.mono,
                                    join(work, "tool-table.wav")], { encoding: "utf8" });
  const toolDisplays = table.split("\n").filter((l) => /^\d+ /.test(l))
    .map((l) => l.slice(l.indexOf(" ", 33)).trim().replace(/\s+/g, " "));
  check(JSON.stringify(pageDisplays) === JSON.stringify(toolDisplays),
        "the sliders show what the plug-in displays, units included",
        `${pageDisplays.join(" | ")} against ${toolDisplays.join(" | ")}`);
  const toolMoved = toolRender(fixtures.stereo, join(work, "tool-moved.wav"), "--format", "float",
                               "--preset", preset.path);
  check(chunks(moved.bytes).data.equals(chunks(toolMoved).data),
        "moved controls: the page's render equals vrel render --preset of the page's preset",
        firstDifference(chunks(moved.bytes).data, chunks(toolMoved).data));
  const toolBlock = toolRender(fixtures.stereo, join(work, "tool-block.wav"), "--format", "float",
                               "--preset", preset.path, "--block", "1000");
  check(chunks(moved.bytes).data.equals(chunks(toolBlock).data),
        "the same bits as the tool at another block size (1000 frames)");
  const tool16 = toolRender(fixtures.stereo, join(work, "tool-moved16.wav"), "--format", "pcm16",
                            "--preset", preset.path);
  check(moved16.bytes.equals(tool16), "the 16-bit download equals vrel render --format pcm16, every byte",
        firstDifference(moved16.bytes, tool16));
  const reread = toolRender(moved.path, join(work, "tool-reread.wav"), "--format", "float");
  check(chunks(reread).data.length === chunks(moved.bytes).data.length &&
        chunks(reread)["fmt "].readUInt32LE(4) === 48000,
        "the float download reads back in the tool (libsndfile): every frame, at its rate");

  // The render in a worker (the page's way where the audio thread flushes
  // subnormal numbers), asked for by the address: the same bits.
  await openPage(`?render=worker${hash}`);
  await openFixture(fixtures.stereo);
  await renderInPage();
  const viaWorker = await download("#save-float", "worker.wav");
  check(/background worker/.test(await page.textContent("#bits-note")) &&
        chunks(viaWorker.bytes).data.equals(chunks(toolMoved).data),
        "the render in a worker equals the tool's too, and says where it was made",
        firstDifference(chunks(viaWorker.bytes).data, chunks(toolMoved).data));

  // The address alone brings the settings back.
  await openPage(hash);
  check((await settingsShown()) === shown, "a page opened at the address shows the same settings");

  // An address the previous version of the page made still means the same
  // settings: the page saves the preset that version saved, every byte.
  await openPage("?previous#Env%20speed=0.8&PreGain=0.3&PostGain=0.45");
  const previous = await download("#save-preset", "previous.vrelpreset");
  check(previous.bytes.toString("utf8") === previousPreset,
        "an address of the previous version gives its settings and its preset file, byte for byte",
        previous.bytes.toString("utf8"));
  await openPage(hash);

  // Mono: one buffer fed to both inputs, as in the tool.
  await openFixture(fixtures.mono);
  check(/mono \(fed to both/.test(await page.textContent("#info")), "a mono file is said to feed both inputs");
  await renderInPage();
  const mono = await download("#save-float", "mono.wav");
  const toolMono = toolRender(fixtures.mono, join(work, "tool-mono.wav"), "--format", "float", "--preset", preset.path);
  check(chunks(mono.bytes).data.equals(chunks(toolMono).data), "mono 16-bit WAV: the page's render equals the tool's",
        firstDifference(chunks(mono.bytes).data, chunks(toolMono).data));

  // Dropped on the page instead of picked.
  const dropped = readFileSync(fixtures.stereo).toString("base64");
  await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], "dropped.wav", { type: "audio/wav" }));
    document.getElementById("info").textContent = "";
    document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
  }, dropped);
  await page.waitForFunction(() => /Hz/.test(document.getElementById("info").textContent));
  check(/dropped\.wav: 0:02, 48000 Hz, stereo/.test(await page.textContent("#info")), "a file dropped on the page opens");

  // FLAC, decoded by the browser.
  await openFixture(fixtures.flac);
  await renderInPage();
  const flac = await download("#save-float", "flac.wav");
  const toolFlac = toolRender(fixtures.flac, join(work, "tool-flac.wav"), "--format", "float", "--preset", preset.path);
  check(chunks(flac.bytes).data.equals(chunks(toolFlac).data), "FLAC: the page's render equals the tool's",
        firstDifference(chunks(flac.bytes).data, chunks(toolFlac).data));
  check(!!(await page.$("#plot svg")), "the before/after picture is drawn");

  // Bad files: a clear message, and the open file stays.
  for (const [path, expected, what] of [
    [fixtures.six, /6 channels; Vrel takes one or two/, "a 6-channel file is refused, as the tool refuses it"],
    [fixtures.garbage, /cannot decode it as audio/, "a file that is no audio gets a clear message"],
    [fixtures.huge, /too long to hold in this page's memory/, "a file too long for memory gets a clear message"],
  ]) {
    await openFixture(path);
    const message = await page.textContent("#message");
    check(expected.test(message), what, message);
  }
  check(/burst-44k\.flac/.test(await page.textContent("#info")), "after a refused file the open one stays");

  // The demo in real time: it plays, and the dry switch keeps the position.
  await page.click("#demo");
  await page.click("#play");
  await page.waitForTimeout(1200);
  const before = await page.evaluate(() => Number(document.getElementById("position").value));
  await page.check("input[name=hear][value=dry]");
  await page.waitForTimeout(300);
  const after = await page.evaluate(() => Number(document.getElementById("position").value));
  check(before > 0 && after > before, "the demo plays in real time, and switching to dry keeps the position",
        `${before} then ${after}`);
  await page.check("input[name=hear][value=wet]");
  await page.click("#play");

  // A 5-minute stereo file, rendered offline.
  await openFixture(fixtures.long);
  const status = await renderInPage();
  console.log(`info  offline render of a 5-minute stereo 44.1 kHz file: ${status}`);

  // The picture for the README: the demo with settings, rendered.
  await openPage(hash);
  await page.click("#demo");
  await renderInPage();
  const demo = await download("#save-float", "demo.wav");
  const toolDemoPath = join(work, "tool-demo.wav");
  execFileSync(vrel, ["demo", "--plugin", plugin, "-q", "-y", "--format", "float", "--preset", preset.path,
                      toolDemoPath]);
  const demoSame = chunks(demo.bytes).data.equals(chunks(readFileSync(toolDemoPath)).data);
  const demoClaim = /Same bits as "vrel demo/.test(await page.textContent("#bits-note"));
  check(demoSame === demoClaim, "the demo's note says truly whether its render equals vrel demo's",
        `equal: ${demoSame}, note: ${await page.textContent("#bits-note")}`);
  console.log(`info  the page's demo render ${demoSame ? "equals" : "differs from"} vrel demo's`);
  const shot = join(work, "web-page.png");
  await page.screenshot({ path: shot, fullPage: true });
  if (process.env.VREL_WEB_SCREENSHOT) copyFileSync(shot, process.env.VREL_WEB_SCREENSHOT);
  console.log(`info  screenshot: ${shot}`);

  await issueChecks();

  check(errors.length === 0, "no script errors in the page", errors.join("; "));
  const foreign = requests.filter((r) => !r.startsWith(`GET ${origin}/`) && !/^GET (blob|data):/.test(r));
  check(foreign.length === 0, "every request is a GET to the local server: nothing uploaded, nothing fetched elsewhere",
        foreign.join(", "));
}

// ---- The page as people use it ---------------------------------------------
// Each group runs on its own: a failure is reported and the next one runs.

async function group(what, body) {
  try {
    await body();
  } catch (error) {
    check(false, what, `stopped: ${String(error.message || error).split("\n")[0]}`);
  }
}

// The render's progress shown, at a share below `below` (the render is still running).
async function midRender(below = 0.7) {
  await page.waitForFunction((limit) => {
    const m = /Rendering… (\d+) %/.exec(document.getElementById("render").textContent);
    return m && Number(m[1]) > 0 && Number(m[1]) < 100 * limit;
  }, below, { timeout: 30000, polling: "raf" });
}

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

async function issueChecks() {
  const demoFrames = chunks(readFileSync(join(work, "tool-demo.wav"))).data.length / 8;

  // A render never out of date: a control moved, or other audio opened, while it runs.
  await group("a control moved during a render", async () => {
    await openPage("#PreGain=0.2");
    await openFixture(fixtures.long);
    await page.click("#render-run");
    await midRender();
    await setSlider(2, "0.6");
    await page.waitForSelector("#downloads:not([hidden])", { timeout: 120000 });
    const audio = await download("#save-float", "during.wav");
    const preset = await download("#save-preset", "during.vrelpreset");
    const tool = toolRender(fixtures.long, join(work, "tool-during.wav"), "--format", "float", "--preset", preset.path);
    check(/PreGain += 0\.6/.test(preset.bytes.toString()) && chunks(audio.bytes).data.equals(chunks(tool).data),
          "a control moved during a render: the render offered is the new settings', the tool's bits with the saved preset",
          firstDifference(chunks(audio.bytes).data, chunks(tool).data));
  });
  await group("the demo opened during a render", async () => {
    await page.click("#render-run");
    await midRender();
    await page.click("#demo");
    await page.waitForSelector("#downloads:not([hidden])", { timeout: 120000 });
    const audio = await download("#save-float", "during-demo.wav");
    const title = await page.textContent("#plot svg");
    check(audio.suggested === "vrel-demo-vrel.wav" && chunks(audio.bytes).data.length === demoFrames * 8 &&
          /the demo/.test(title) && /vrel demo/.test(await page.textContent("#bits-note")),
          "the demo opened during a render: the render, its picture, name and note are the demo's",
          `${audio.suggested}, ${chunks(audio.bytes).data.length / 8} frames, note: ${await page.textContent("#bits-note")}`);
  });

  await oversamplingChecks();

  // A phone's screen: no sideways scrolling, every control within the screen and tall enough for a finger.
  for (const [width, height] of [[360, 740], [390, 844]]) {
    await group(`the page at ${width} px`, async () => {
      const phone = await browser.newContext({ viewport: { width, height }, isMobile: true, hasTouch: true,
                                               deviceScaleFactor: 2 });
      const p = await phone.newPage();
      try {
        await p.goto(`${origin}/#PreGain=0.3&PostGain=0.45`);
        await p.waitForSelector("body[data-ready]", { timeout: 20000 });
        try {  // rendered, with its note, picture and buttons to save
          await p.click("#demo", { timeout: 5000 });
          await p.click("#render-run", { timeout: 5000 });
          await p.waitForSelector("#downloads:not([hidden])", { timeout: 60000 });
        } catch (error) {
          console.log(`info  at ${width} px the demo was not rendered: ${String(error.message).split("\n")[0]}`);
        }
        const layout = await p.evaluate(() => {
          const wide = document.documentElement.scrollWidth;
          const controls = [...document.querySelectorAll("button, select, input[type=range], label")]
            .filter((e) => e.offsetParent !== null)
            .filter((e) => e.tagName !== "LABEL" || e.querySelector("input[type=checkbox], input[type=radio]"));
          const bad = controls.map((e) => [e, e.getBoundingClientRect()])
            .filter(([, r]) => r.left < 0 || r.right > innerWidth + 0.5 || r.height < 44)
            .map(([e, r]) => `${e.id || e.textContent.trim().slice(0, 20) || e.tagName} ${Math.round(r.left)}..${Math.round(r.right)}, ${Math.round(r.height)} px tall`);
          return { wide, bad };
        });
        check(layout.wide <= width && layout.bad.length === 0,
              `at ${width}×${height} the page fits the screen, every control in it and at least 44 px tall`,
              `${layout.wide} px wide; ${layout.bad.join("; ")}`);
        if (width === 390) {
          await p.screenshot({ path: join(work, "web-page-phone.png"), fullPage: true });
          console.log(`info  screenshot: ${join(work, "web-page-phone.png")}`);
        }
      } finally {
        await phone.close();
      }
    });
  }

  // A long file: nothing heavy on the main thread, progress while reading,
  // and the time given is the time waited.
  await group("a long file", async () => {
    await openPage();
    await page.evaluate(() => {
      window.vrelSeen = [];
      new MutationObserver(() => window.vrelSeen.push(document.getElementById("source").textContent))
        .observe(document.getElementById("source"), { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await openFixture(fixtures.long);
    const seen = await page.evaluate(() => window.vrelSeen);
    check(seen.some((t) => /Reading five-minutes\.wav… [1-9]\d? %/.test(t)), "reading a long file shows its progress",
          seen.slice(0, 4).join(" | "));
    await page.evaluate(() => {
      window.vrelWait = null;
      document.getElementById("render-run").addEventListener("click", () => {
        const clicked = performance.now();
        new MutationObserver((_, observer) => {
          if (!document.querySelector("#plot svg")) return;
          window.vrelWait = performance.now() - clicked;
          observer.disconnect();
        }).observe(document.getElementById("plot"), { childList: true, subtree: true });
      }, { capture: true, once: true });
    });
    const status = await renderInPage();
    await page.waitForFunction(() => window.vrelWait !== null, null, { timeout: 120000 });
    const waited = await page.evaluate(() => window.vrelWait / 1000);
    const shown = Number(/ in ([\d.]+) s/.exec(status)?.[1]);
    check(shown >= waited - 0.1 && shown <= waited + 0.1,
          "the render's time shown is the time from the click to the result and its picture",
          `shown ${shown} s, waited ${waited.toFixed(2)} s`);
    await download("#save-float", "long.wav");
    await download("#save-pcm16", "long16.wav");
    const { calls, longest } = await page.evaluate(() => ({ calls: window.vrelMainThreadCalls, longest: window.vrelLongestTask }));
    check(Object.keys(calls).length === 0, "the picture and the 16-bit file are made off the page's main thread",
          JSON.stringify(calls));
    console.log(`info  the longest task on the page's main thread while a 5-minute file opened, rendered and saved: ${Math.round(longest)} ms`);
  });

  // Addresses: a bad one gets a message and a working page; a changed one moves the controls.
  const preGainInitial = "6.020599";
  for (const [hash, expected] of [
    ["#PreGain=50%", /PreGain=50%/],
    ["#PreGain=", /PreGain has no value/],
    ["#PreGain=0.5&Bogus=1", /Bogus/],
    ["#%E0%A4%A", /no setting/],
  ]) {
    await group(`the address ${hash}`, async () => {
      await page.goto("about:blank");
      await page.goto(`${origin}/${hash}`);
      await page.waitForSelector("body[data-ready]", { timeout: 8000 });
      const message = await page.textContent("#message");
      const preGain = await page.textContent("#params output[for=param-2]");
      const want = hash.includes("0.5") ? /^(?!6\.020599)/ : new RegExp(preGainInitial);
      check(expected.test(message) && want.test(preGain) && !(await page.isDisabled("#demo")),
            `the address ${hash}: a message, a working page, PreGain as it should be`, `${message} / ${preGain}`);
    });
  }
  await group("an address changed in the open page", async () => {
    await openPage("#PreGain=0.3");
    await page.evaluate(() => { location.hash = "#PostGain=0.45&Env%20speed=0.8"; });
    await page.waitForFunction(() => Number(document.getElementById("param-4").value).toFixed(6) === "0.450000", null,
                               { timeout: 5000 });
    const values = await page.$$eval("#params input", (s) => s.map((e) => Number(e.value).toFixed(6)));
    await setSlider(0, "0.5");
    const hash = await page.evaluate(() => location.hash);
    check(values[1] === "0.800000" && values[2] !== "0.300000" && /PostGain=0\.45/.test(hash) && /PreCutOff=0\.5/.test(hash) &&
          !/PreGain/.test(hash), "an address pasted into the open page moves the controls, and the next move keeps it",
          `${values.join(", ")}; then ${hash}`);
  });

  // Nothing to click before the page is ready; a file dropped meanwhile opens when it is.
  await group("before the page is ready", async () => {
    await page.route("**/vrel-page.wasm", async (route) => {
      await sleep(1500);
      await route.continue();
    });
    try {
      await page.goto(`${origin}/?slow`, { waitUntil: "domcontentloaded" });
      const disabled = await page.evaluate(() => ["file", "demo", "reset", "save-preset"]
        .map((id) => `${id} ${document.getElementById(id).disabled}`));
      const before = errors.length;
      await page.click("#demo", { force: true, timeout: 2000 }).catch(() => {});
      await page.evaluate((b64) => {
        const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], "early.wav", { type: "audio/wav" }));
        document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
      }, readFileSync(fixtures.stereo).toString("base64"));
      await page.waitForSelector("body[data-ready]", { timeout: 20000 });
      await page.waitForFunction(() => /early\.wav: 0:02/.test(document.getElementById("info").textContent), null,
                                 { timeout: 10000 }).catch(() => {});
      const info = await page.textContent("#info");
      check(disabled.every((d) => d.endsWith("true")) && errors.length === before && /early\.wav: 0:02/.test(info),
            "while the page loads its controls are held, and a file dropped then opens once it is ready",
            `${disabled.join(", ")}; errors ${errors.slice(before).join("; ")}; ${info}`);
    } finally {
      await page.unroute("**/vrel-page.wasm");
    }
  });

  // Keys and screen readers.
  await group("the keyboard", async () => {
    let choosers = 0;
    const chose = () => ++choosers;
    page.on("filechooser", chose);  // listening before the page loads: the chooser is caught from the start
    await openPage();
    await page.focus("#drop");
    const chooser = [];
    for (const key of ["Enter", "Space"]) {
      const before = choosers;
      await page.keyboard.press(key);
      for (let i = 0; i < 30 && choosers === before; ++i) await sleep(100);
      chooser.push(`${key} ${choosers > before}`);
    }
    page.off("filechooser", chose);
    check(chooser.every((c) => c.endsWith("true")), "Enter and Space on the drop zone open the file chooser", chooser.join(", "));
    await page.evaluate(() => document.activeElement.blur());
    const stops = [];
    for (let i = 0; i < 10; ++i) {
      await page.keyboard.press("Tab");
      stops.push(await page.evaluate(() => {
        const e = document.activeElement, r = e.getBoundingClientRect(), s = getComputedStyle(e);
        const ring = (s.outlineStyle !== "none" && parseFloat(s.outlineWidth) >= 2) || s.boxShadow !== "none";
        const seen = r.width > 0 && r.right > 0 && r.left < innerWidth && r.bottom > 0;
        return { what: e.id || e.name || e.tagName, ok: ring && seen };
      }));
    }
    check(stops.every((s) => s.ok), "every Tab stop is on screen and shows a focus ring of 2 px or more",
          stops.filter((s) => !s.ok).map((s) => s.what).join(", "));
    await page.focus("#param-2");
    const before = await page.$eval("#param-2", (s) => Number(s.value));
    await page.keyboard.press("Shift+ArrowRight");
    const fine = await page.$eval("#param-2", (s) => Number(s.value));
    await page.keyboard.press("ArrowRight");
    const coarse = await page.$eval("#param-2", (s) => Number(s.value));
    check(Math.abs(fine - before - 0.001) < 1e-6 && Math.abs(coarse - fine - 0.01) < 1e-6,
          "Shift+arrow moves a slider by 0.1 % of its travel, an arrow alone by 1 %", `${before} → ${fine} → ${coarse}`);
    await page.click("#demo");
    await renderInPage();
    const announced = await page.$$eval("[aria-live], [role=status], [role=alert]",
                                        (es) => es.filter((e) => e.getAttribute("aria-live") !== "off").map((e) => e.textContent).join(" | "));
    check(/Rendered/.test(announced), "the render's result is in a live region a screen reader announces", announced);
  });

  // Rates and messages.
  await group("an Ogg Vorbis file at 44.1 kHz", async () => {
    const ogg = join(work, "demo-44k.ogg");
    toolRender(join(work, "tool-demo.wav"), ogg);
    await openPage();
    await openFixture(ogg);
    const info = await page.textContent("#info"), message = await page.textContent("#message");
    check(/44100 Hz/.test(info) && /own decoder/.test(message),
          "an Ogg Vorbis file is decoded at its own 44.1 kHz, and the page says the browser's decoder may differ",
          `${info} / ${message}`);
  });
  await group("files with no audio", async () => {
    const empty = join(work, "empty.wav"), zero = join(work, "zero-frames.wav");
    writeFileSync(empty, "");
    writeFileSync(zero, wavFile(44100, 2, 0, 16, () => 0));
    await openPage();
    await openFixture(empty);
    const emptyMessage = await page.textContent("#message");
    check(/empty \(0 bytes\)/.test(emptyMessage), "an empty file is called empty", emptyMessage);
    await openFixture(zero);
    await renderInPage();
    const mine = await download("#save-pcm16", "zero16.wav");
    const tool = toolRender(zero, join(work, "tool-zero16.wav"), "--format", "pcm16");
    check(mine.bytes.equals(tool), "a WAV file of no frames renders, as the tool renders it, to the tool's bytes",
          firstDifference(mine.bytes, tool));
  });
  await group("the page opened from disk", async () => {
    const disk = await browser.newContext();
    try {
      const p = await disk.newPage();
      await p.goto(`file://${join(site, "index.html")}`);
      await p.waitForFunction(() => !document.getElementById("message").hidden, null, { timeout: 5000 });
      const message = await p.textContent("#message");
      check(/must be served/.test(message) && /serve/.test(message),
            "opened from disk, the page says it must be served, and how", message);
    } finally {
      await disk.close();
    }
  });
}

// ---- Oversampling ------------------------------------------------------------

async function oversamplingChecks() {
  // The factor from the address: the render through the AudioWorklet or the
  // worker equals vrel render --oversample N, the preset saved is the one the
  // tool saves, and the note names the factor.
  for (const [factor, fixture, query] of [
    [16, "stereo", ""],
    [16, "mono", "?render=worker"],
    [4, "stereo", "?render=worker"],
    [2, "mono", ""],
  ]) {
    const what = `${fixture} at ${factor}× (${query ? "in a worker" : "through the AudioWorklet"})`;
    await group(`oversampling: ${what}`, async () => {
      await openPage(`${query}#PreGain=0.3&PostGain=0.45&oversampling=${factor}`);
      const chosen = await page.$eval("#oversampling", (s) => s.value);
      await openFixture(fixtures[fixture]);
      await renderInPage();
      const name = `os${factor}-${fixture}${query ? "-worker" : ""}`;
      const audio = await download("#save-float", `${name}.wav`);
      const preset = await download("#save-preset", `${name}.vrelpreset`);
      const toolPreset = join(work, `tool-${name}.vrelpreset`);
      const tool = toolRender(fixtures[fixture], join(work, `tool-${name}.wav`), "--format", "float",
                              "--preset", preset.path, "--oversample", String(factor), "--save-preset", toolPreset);
      const note = await page.textContent("#bits-note");
      check(chosen === String(factor) && chunks(audio.bytes).data.equals(chunks(tool).data),
            `oversampling, ${what}: the page's render equals vrel render --oversample ${factor}, bit for bit`,
            `chose ${chosen}; ${firstDifference(chunks(audio.bytes).data, chunks(tool).data)}`);
      check(preset.bytes.equals(readFileSync(toolPreset)) && new RegExp(`--oversample ${factor}\\b`).test(note),
            `oversampling, ${what}: the saved preset is the tool's, its factor included, and the note names it`,
            `${preset.bytes.toString()} / ${note}`);
    });
  }

  // A bad factor in the address: a message, and the exact chain.
  await group("oversampling: a bad factor in the address", async () => {
    await openPage("#oversampling=3");
    const message = await page.textContent("#message");
    const chosen = await page.$eval("#oversampling", (s) => s.value);
    check(/oversampling=3 is no factor/.test(message) && chosen === "1",
          "oversampling: #oversampling=3 gets a message and the exact chain", `${message} / ${chosen}`);
  });

  // The factor changed during a render: it starts again at the new one; the
  // address and the preset no longer hold the factor; playing on through a
  // change of factor.
  await group("oversampling: the factor changed during a render", async () => {
    await openPage("#PreGain=0.2&oversampling=4");
    await openFixture(fixtures.long);
    await page.click("#render-run");
    await midRender();
    await page.selectOption("#oversampling", "1");
    await page.waitForSelector("#downloads:not([hidden])", { timeout: 120000 });
    const audio = await download("#save-float", "os-during.wav");
    const preset = await download("#save-preset", "os-during.vrelpreset");
    const tool = toolRender(fixtures.long, join(work, "tool-os-during.wav"), "--format", "float", "--preset", preset.path);
    const hash = await page.evaluate(() => location.hash);
    check(!/oversampling/.test(preset.bytes.toString()) && !/oversampling/.test(hash) &&
          chunks(audio.bytes).data.equals(chunks(tool).data),
          "oversampling changed during a render: the render offered is the new factor's, the tool's bits with the saved preset",
          `${hash}; ${firstDifference(chunks(audio.bytes).data, chunks(tool).data)}`);
    const before = errors.length;
    await page.click("#play");
    await page.waitForTimeout(500);
    await page.selectOption("#oversampling", "16");
    await page.waitForTimeout(700);
    const position = await page.evaluate(() => Number(document.getElementById("position").value));
    const cost = await page.textContent("#oversampling-cost");
    await page.click("#play");
    check(position > 0 && errors.length === before && /over 16 times/.test(cost) && /#.*oversampling=16/.test(await page.evaluate(() => location.hash)),
          "oversampling changed while playing: it plays on, the address holds the factor and the cost is shown",
          `position ${position}; ${cost}; ${errors.slice(before).join("; ")}`);
  });
}
