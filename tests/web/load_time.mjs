// How long the page takes to be ready for a file on a cold first load: each
// repetition starts a new headless Chromium with a new, empty profile (no
// cache of any kind), opens the page once and reads the time from the start
// of the navigation to the page being ready (the page records it in
// body[data-ready]). Reports the median and every figure; asserts nothing.
//   node tests/web/load_time.mjs [--repeat N] [--figure FILE] SITE...
// Each SITE (a built site/ folder, e.g. build/web/site) is served on
// 127.0.0.1 by web/serve.mjs; with several, the repetitions alternate between
// them, so that a busy machine weighs on each alike. Also used by
// page_test.mjs. Exits 77 (skipped) when Chromium or the driver is missing.
// --figure FILE also writes the sites' module sizes and load times as tables
// into FILE, under a line naming the command, the machine and the date
// (docs/refresh-figures.sh writes docs/figures/web-load.md so).
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { cpus, loadavg } from "node:os";
import { join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));

export const chromiumArgs = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync", "--no-first-run",
                             "--autoplay-policy=no-user-gesture-required"];

// The static server on a free port; resolves to {origin, stop}.
export async function serve(site) {
  const server = spawn(process.execPath, [join(here, "..", "..", "web", "serve.mjs"), site, "0"],
                       { stdio: ["ignore", "pipe", "inherit"] });
  const origin = await new Promise((resolvePort, reject) => {
    server.stdout.on("data", (d) => {
      const m = /http:\/\/localhost:(\d+)\//.exec(String(d));
      if (m) resolvePort(`http://127.0.0.1:${m[1]}`);
    });
    server.on("exit", () => reject(new Error("the server did not start")));
  });
  return { origin, stop: () => server.kill() };
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// One cold load of `url` in a fresh browser: milliseconds from the start of
// the navigation to the page ready, and what the page fetched when.
export async function coldLoad(chromium, executablePath, url) {
  const browser = await chromium.launch({ executablePath, args: chromiumArgs });
  try {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForSelector("body[data-ready]", { timeout: 30000 });
    return await page.evaluate(() => ({
      ready: Number(document.body.dataset.ready),
      fetched: performance.getEntriesByType("resource")
        .map((e) => `${e.name.replace(/.*\//, "")} ${Math.round(e.startTime)}-${Math.round(e.responseEnd)}`),
    }));
  } finally {
    await browser.close();
  }
}

// Cold loads of each origin in turn, `repeat` rounds: {origin: [ms...]}.
export async function coldLoads(chromium, executablePath, origins, repeat) {
  const times = Object.fromEntries(origins.map((o) => [o, []]));
  for (let round = 0; round < repeat; ++round)
    for (const origin of origins) times[origin].push((await coldLoad(chromium, executablePath, `${origin}/`)).ready);
  return times;
}

// The first line of a figure file: the command, the machine (CPU model, cores,
// operating system) and the date.
export function figureHeader(command) {
  let os = "unknown system";
  try {
    const pretty = /^PRETTY_NAME="?([^"\n]*)"?$/m.exec(readFileSync("/etc/os-release", "utf8"));
    if (pretty) os = pretty[1];
  } catch {}
  const machine = `${cpus()[0]?.model.trim() || "unknown CPU"}, ${cpus().length} cores, ${os}`;
  const date = new Date().toISOString().slice(0, 10);
  return `<!-- Written by \`${command}\` on ${machine}, ${date}. Run it again to refresh; do not edit by hand. -->`;
}

export const machineLoad = () => `load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`;

// The figure file: each site's module sizes, then its cold load times.
function writeFigure(path, command, sites, times, executablePath, load) {
  const modules = ["vrel-engine.wasm", "vrel-page.wasm"];
  const size = (site, m) => (existsSync(join(site, m)) ? statSync(join(site, m)).size.toLocaleString("en") : "–");
  const rows = (cells) => cells.map((c) => `| ${c.join(" | ")} |`).join("\n");
  const browser = execFileSync(executablePath, ["--version"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  const text = [
    figureHeader(command), "",
    "| Site | " + modules.map((m) => `\`${m}\` (bytes)`).join(" | ") + " |",
    "|---|" + modules.map(() => "---:|").join(""),
    rows(sites.map((site) => [site, ...modules.map((m) => size(site, m))])), "",
    "| Site | Ready for a file, cold first load (median, ms) | Every load (ms) |", "|---|---:|---|",
    rows(sites.map((site, i) => [site, median(times[i]), times[i].join(", ")])), "",
    `Served from localhost; each load in a new headless browser with a new, empty profile, from the start ` +
      `of the navigation to the controls built; ${times[0].length} loads per site, alternating between sites. ` +
      `${browser}; ${load}.`, "",
  ].join("\n");
  writeFileSync(path, text);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const command = ["node", relative(process.cwd(), process.argv[1]), ...args].join(" ");
  let repeat = 7, figure = null;
  const at = args.indexOf("--repeat");
  if (at >= 0) repeat = Number(args.splice(at, 2)[1]);
  const figureAt = args.indexOf("--figure");
  if (figureAt >= 0) figure = args.splice(figureAt, 2)[1];
  if (!args.length || !(repeat >= 1) || figure === undefined) {
    console.error("usage: node tests/web/load_time.mjs [--repeat N] [--figure FILE] SITE...");
    process.exit(2);
  }
  const executablePath = process.env.VREL_CHROMIUM ?? "/usr/bin/chromium";
  let chromium;
  try {
    ({ chromium } = createRequire(join(here, "package.json"))("playwright-core"));
  } catch {
    console.log(`SKIPPED: the driver playwright-core is not installed: run npm ci in ${here}`);
    process.exit(77);
  }
  if (!existsSync(executablePath)) {
    console.log(`SKIPPED: no Chromium at ${executablePath}`);
    process.exit(77);
  }
  const servers = await Promise.all(args.map((site) => serve(resolve(site))));
  const before = machineLoad();
  try {
    const times = await coldLoads(chromium, executablePath, servers.map((s) => s.origin), repeat);
    servers.forEach((s, i) => {
      const t = times[s.origin];
      console.log(`${args[i]}: cold first load ready in ${median(t)} ms (median of ${t.length}: ${t.join(", ")} ms)`);
    });
    const load = `${before} at the start, ${machineLoad()} at the end`;
    console.log(load);
    if (figure) writeFigure(figure, command, args, servers.map((s) => times[s.origin]), executablePath, load);
  } finally {
    servers.forEach((s) => s.stop());
  }
}
