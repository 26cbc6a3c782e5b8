// The page's figures for the docs, and its pictures: how long a 10-minute
// file takes to open, render (its picture included) and save, as a person
// waits for it in headless Chromium (Debian's), and the longest the page's
// main thread was busy at a stretch meanwhile; then the README's screenshots
// at a desktop and a phone width.
//   node tests/web/page_figures.mjs [--print] [SITE]     (default: build/web/site)
// Writes docs/figures/page.md, docs/web-page.png and docs/web-page-phone.png;
// with --print, prints the figures and writes nothing (e.g. for another
// version of the page, to compare).
// Exits 77 (skipped) when Chromium or the driver is missing.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { cpus, loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { chromiumArgs, median, serve } from "./load_time.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const root = resolve(here, "..", "..");
const args = process.argv.slice(2);
const printOnly = args[0] === "--print";
if (printOnly) args.shift();
const site = resolve(args[0] ?? join(root, "build", "web", "site"));
const chromiumPath = process.env.VREL_CHROMIUM ?? "/usr/bin/chromium";
const repeat = 3;

function skip(reason) {
  console.log(`SKIPPED: ${reason}`);
  process.exit(77);
}
if (!existsSync(chromiumPath)) skip(`no Chromium at ${chromiumPath} (Debian: chromium)`);
if (!existsSync(join(site, "index.html"))) skip(`no page at ${site}: cmake --preset web && cmake --build --preset web`);
let chromium;
try {
  ({ chromium } = createRequire(join(here, "package.json"))("playwright-core"));
} catch {
  skip(`the driver playwright-core is not installed: run npm ci in ${here}`);
}

// "Intel Xeon Processor, 8 cores, Debian 12".
function machine() {
  const model = cpus()[0].model.replace(/\((R|TM)\)/g, "").replace(/\s+/g, " ").trim();
  const release = readFileSync("/etc/os-release", "utf8");
  const field = (name) => (new RegExp(`^${name}="?([^"\\n]*)`, "m").exec(release) ?? [])[1] ?? "";
  return `${model}, ${cpus().length} cores, ${field("NAME").split(" ")[0]} ${field("VERSION_ID")}`.trim();
}

// Ten minutes of 16-bit stereo at 44.1 kHz: noise in bursts that fall by
// 6 dB steps, then silence, from integers only.
function tenMinutes(path) {
  const rate = 44100, frames = 600 * rate, header = 44;
  const b = Buffer.alloc(header + frames * 4);
  b.write("RIFF", 0);
  b.writeUInt32LE(b.length - 8, 4);
  b.write("WAVEfmt ", 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(2, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 4, 28);
  b.writeUInt16LE(4, 32);
  b.writeUInt16LE(16, 34);
  b.write("data", 36);
  b.writeUInt32LE(frames * 4, 40);
  let s = 9;
  for (let i = 0, at = header; i < 2 * frames; ++i, at += 2) {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    const frame = i >> 1;
    const level = (frame % 40000) < 30000 ? 1 << ((frame >> 11) % 8) : 0;
    b.writeInt16LE(level ? ((s | 0) >> 16) / level | 0 : 0, at);
  }
  writeFileSync(path, b);
}

const loadBefore = loadavg()[0].toFixed(1);
const work = mkdtempSync(join(tmpdir(), "vrel-page-figures-"));
const input = join(work, "ten-minutes.wav");
tenMinutes(input);
const server = await serve(site);
const browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
const rows = { open: [], render: [], float: [], pcm16: [] };
const busiest = { open: 0, render: 0, float: 0, pcm16: 0 };

// One step, timed from the action to what shows it done; the longest task
// on the main thread meanwhile.
async function step(page, name, action) {
  await page.evaluate(() => { window.vrelLongest = 0; });
  const started = performance.now();
  await action();
  rows[name].push((performance.now() - started) / 1000);
  busiest[name] = Math.max(busiest[name], await page.evaluate(() => window.vrelLongest));
}

try {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 900 } });
  await context.addInitScript(() => {
    window.vrelLongest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.vrelLongest = Math.max(window.vrelLongest, e.duration);
    }).observe({ type: "longtask" });
  });
  for (let round = 0; round < repeat; ++round) {
    const page = await context.newPage();
    await page.goto(`${server.origin}/#PreGain=0.3&PostGain=0.45&Env%20speed=0.8`);
    await page.waitForSelector("body[data-ready]", { timeout: 30000 });
    await step(page, "open", async () => {
      await page.setInputFiles("#file", input);
      await page.waitForFunction(() => /ten-minutes\.wav: 10:00/.test(document.getElementById("info").textContent),
                                 null, { timeout: 300000 });
    });
    await step(page, "render", async () => {
      await page.click("#render-run");
      await page.waitForSelector("#plot svg", { timeout: 300000 });
    });
    for (const [name, button] of [["float", "#save-float"], ["pcm16", "#save-pcm16"]])
      await step(page, name, () => Promise.all([page.waitForEvent("download", { timeout: 300000 }), page.click(button)]));
    await page.close();
  }

  // The pictures: the demo rendered with the same settings.
  for (const [name, viewport, extra] of [["web-page.png", { width: 1100, height: 900 }, {}],
                                         ["web-page-phone.png", { width: 390, height: 844 },
                                          { isMobile: true, hasTouch: true, deviceScaleFactor: 2 }]]) {
    if (printOnly) break;
    const shot = await browser.newContext({ viewport, ...extra });
    const page = await shot.newPage();
    await page.goto(`${server.origin}/#PreGain=0.3&PostGain=0.45&Env%20speed=0.8`);
    await page.waitForSelector("body[data-ready]", { timeout: 30000 });
    await page.click("#demo");
    await page.click("#render-run");
    await page.waitForSelector("#plot svg", { timeout: 60000 });
    await page.screenshot({ path: join(root, "docs", name), fullPage: true });
    await shot.close();
  }

  const version = browser.version();
  const date = new Date().toISOString().slice(0, 10);
  const seconds = (list) => `${median(list).toFixed(2)} s (${list.map((t) => t.toFixed(2)).join(", ")})`;
  const busy = (ms) => (ms > 0 ? `${Math.round(ms)} ms` : "none over 50 ms");
  const line = (what, name) => `| ${what} | ${seconds(rows[name])} | ${busy(busiest[name])} |`;
  const text = `<!-- Written by \`node tests/web/page_figures.mjs\` on ${machine()}, ${date}. ` +
    `Run it again to refresh; do not edit by hand. -->

| A 10-minute stereo 16-bit 44.1 kHz WAV file (106 MB) in the page | Waited, median of ${repeat} (each) | Longest the main thread was busy at a stretch |
|---|---|---|
${line("Open (read, samples mapped, ready to play)", "open")}
${line("Render, picture included (click to result)", "render")}
${line("Save, 32-bit float (click to download)", "float")}
${line("Save, 16-bit with TPDF dither (click to download)", "pcm16")}

Headless Chromium ${version}, the page served from this machine; settings
PreGain 0.3, PostGain 0.45, Env speed 0.8; load average ${loadBefore} at the
start, ${loadavg()[0].toFixed(1)} at the end. A stretch of the main thread
under 50 ms is not counted (the browser reports no shorter "long task").
`;
  if (!printOnly) {
    mkdirSync(join(root, "docs", "figures"), { recursive: true });
    writeFileSync(join(root, "docs", "figures", "page.md"), text);
  }
  console.log(text);
} finally {
  await browser.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}
