// The capture page in Debian's chromium: a writer draws prompted characters with synthetic
// pointer events, undoes a stroke, skips one, closes the page mid-session and resumes it by name;
// the session then converts to a data file whose strokes are the drawn points after the
// converter's scaling. All traffic goes to 127.0.0.1.
//
//   node capture.test.mjs GESTURETOOL        (exit 0: passed, 1: failed, 77: chromium cannot start)
//
// CHROMIUM names another browser binary; CAPTURE_SCREENSHOTS=DIR also saves the page at phone and
// desktop sizes there.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';

let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (e) {
  console.error('the browser tests need their npm packages: run tools/install-deps.sh (npm ci in tests/browser)');
  process.exit(1);
}

const gesturetool = process.argv[2];
if (!gesturetool) {
  console.error('usage: node capture.test.mjs GESTURETOOL');
  process.exit(2);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'capture-browser-'));
const sessions = path.join(work, 'sessions');
const writer = 'Test <Writer> & 1';

// Strokes in css pixels from the canvas's corner, steps of a few pixels: a shape the size of a
// written character, whose scaled steps all fit the data file's byte steps.
function line(x0, y0, x1, y1, steps) {
  const out = [];
  for (let k = 0; k <= steps; ++k) out.push([x0 + ((x1 - x0) * k) / steps, y0 + ((y1 - y0) * k) / steps].map(Math.round));
  return out;
}
function arc(cx, cy, r, from, to, steps) {
  const out = [];
  for (let k = 0; k <= steps; ++k) {
    const a = from + ((to - from) * k) / steps;
    out.push([Math.round(cx + r * Math.cos(a)), Math.round(cy + r * Math.sin(a))]);
  }
  return out;
}
const shapes = {
  a: [arc(120, 110, 30, -0.3, 2 * Math.PI - 0.3, 40), line(150, 80, 150, 142, 16)],
  b: [line(100, 40, 100, 150, 28), arc(122, 125, 24, Math.PI, 3 * Math.PI, 36)],
  c: [arc(130, 110, 32, -0.8, -2 * Math.PI + 0.8, 40)],
};

function startServer() {
  const child = spawn(gesturetool, ['capture', sessions, '--port', '0', '--prompt', 'abc', '--repeat', '2'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('the server did not start: ' + out)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/page at (http:\/\/127\.0\.0\.1:\d+\/)\n/);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1], output: () => out });
      }
    });
    child.on('exit', (code) => reject(new Error('the server ended with ' + code + ': ' + out)));
  });
}

// Draws `strokes` on the canvas at whole client pixels; returns them as the page keeps them.
async function draw(page, strokes) {
  const r = await page.$eval('#pad', (el) => {
    const b = el.getBoundingClientRect();
    return { left: b.left, top: b.top };
  });
  const kept = [];
  for (const s of strokes) {
    const client = s.map(([x, y]) => [Math.round(r.left + x), Math.round(r.top + y)]);
    await page.mouse.move(client[0][0], client[0][1]);
    await page.mouse.down();
    for (const [x, y] of client.slice(1)) await page.mouse.move(x, y);
    await page.mouse.up();
    kept.push(client.map(([x, y]) => [Math.round((x - r.left) * 100) / 100, Math.round((y - r.top) * 100) / 100]));
  }
  return kept;
}

async function progress(page, text) {
  await page.waitForFunction((t) => document.getElementById('progress').textContent === t, { timeout: 10000 }, text);
}

async function begin(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('writer') !== null);
  await page.type('#writer', writer);
  await page.click('#begin');
  await page.waitForSelector('#write:not([hidden])', { timeout: 10000 });
}

const text = (page, id) => page.$eval('#' + id, (el) => el.textContent);

// The strokes of each instance in `dump --points` output, by code.
function dumped(out) {
  const records = {};
  let instances = null;
  let stroke = null;
  const lines = out.split('\n');
  for (let i = 0; i < lines.length; ++i) {
    const l = lines[i];
    let m;
    if ((m = l.match(/^record \d+: code (\d+)/))) records[Number(m[1])] = instances = [];
    else if (/^  instance \d+:/.test(l)) instances.push([]);
    else if ((m = l.match(/^    stroke \d+: (\d+) points?/))) {
      stroke = [];
      instances[instances.length - 1].push(stroke);
    } else if (/^      /.test(l)) for (const p of l.trim().split(' ')) stroke.push(p.split(',').map(Number));
  }
  return records;
}

// The converter's scaling: the median (the lower one) of max(width, height) of the file's samples
// becomes 400 units; points rounded, then moved so that each sample's box starts at 50, 50.
function converted(samples) {
  const size = (s) => {
    const xs = s.flat().map((p) => p[0]);
    const ys = s.flat().map((p) => p[1]);
    return Math.max(Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys));
  };
  const sizes = samples.map((s) => size(s.strokes)).sort((a, b) => a - b);
  const scale = 400 / sizes[Math.floor((sizes.length - 1) / 2)];
  return samples.map((s) => {
    const rounded = s.strokes.map((st) => st.map(([x, y]) => [Math.round(x * scale), Math.round(y * scale)]));
    const x0 = Math.min(...rounded.flat().map((p) => p[0]));
    const y0 = Math.min(...rounded.flat().map((p) => p[1]));
    return { label: s.label, strokes: rounded.map((st) => st.map(([x, y]) => [x - x0 + 50, y - y0 + 50])) };
  });
}

let browser;
try {
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--no-first-run', '--no-default-browser-check'],
  });
} catch (e) {
  console.log('SKIP: chromium cannot start: ' + e.message.split('\n')[0]);
  process.exit(77);
}

let status = 1;
let server;
try {
  server = await startServer();
  const drawn = []; // what was kept, in prompt order
  let page = await browser.newPage();
  await page.setViewport({ width: 800, height: 900 });
  await begin(page, server.url);
  assert.equal(await text(page, 'who-shown'), writer); // as text: the name's markup is not markup
  assert.equal(await page.$$eval('#who-shown *', (els) => els.length), 0);
  await progress(page, '0 of 6');
  assert.equal(await text(page, 'prompt'), 'a');

  // a: drawn, a stray stroke undone, then kept.
  const a = await draw(page, shapes.a);
  await draw(page, [line(20, 20, 60, 30, 10)]);
  await page.click('#undo');
  await page.click('#next');
  await progress(page, '1 of 6');
  drawn.push({ label: 'a', strokes: a });
  assert.equal(await text(page, 'prompt'), 'b');
  const b = await draw(page, shapes.b);
  await page.click('#next');
  await progress(page, '2 of 6');
  drawn.push({ label: 'b', strokes: b });
  // Half a c, and the page is closed: that sample is lost, the two before are kept.
  await draw(page, [shapes.c[0].slice(0, 10)]);
  await page.close();

  page = await browser.newPage();
  await page.setViewport({ width: 800, height: 900 });
  await begin(page, server.url);
  await progress(page, '2 of 6');
  assert.equal(await text(page, 'status'), 'Welcome back: 2 kept so far.');
  assert.equal(await text(page, 'prompt'), 'c');
  const c = await draw(page, shapes.c);
  await page.click('#next');
  await progress(page, '3 of 6');
  drawn.push({ label: 'c', strokes: c });
  // The second a is skipped; the second b kept.
  await page.click('#skip');
  assert.equal(await text(page, 'prompt'), 'b');
  const b2 = await draw(page, shapes.b.map((s) => s.map(([x, y]) => [x + 30, y + 10])));
  await page.click('#next');
  await progress(page, '4 of 6');
  drawn.push({ label: 'b', strokes: b2 });

  if (process.env.CAPTURE_SCREENSHOTS) {
    const dir = process.env.CAPTURE_SCREENSHOTS;
    await draw(page, [shapes.c[0].slice(0, 30)]);
    await page.screenshot({ path: path.join(dir, 'capture-desktop.png') });
    const phone = await browser.newPage();
    await phone.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
    await begin(phone, server.url);
    await draw(phone, shapes.a.map((s) => s.map(([x, y]) => [x - 40, y - 30])));
    await phone.screenshot({ path: path.join(dir, 'capture-phone.png') });
    await phone.close();
  }

  // The check view, one click away, is the contact sheet of the four samples.
  const href = await page.$eval('#check', (el) => el.href);
  assert.equal(href, server.url + 'check?writer=' + encodeURIComponent(writer));
  const sheet = await browser.newPage();
  const res = await sheet.goto(href);
  assert.equal(res.headers()['content-type'], 'image/svg+xml');
  const svg = await res.text();
  assert.ok(svg.includes('>Test &lt;Writer&gt; &amp; 1: 4 samples</text>'), svg.slice(0, 2000));
  await sheet.close();
  await page.close();

  server.child.kill('SIGTERM');
  const code = await new Promise((resolve) => server.child.on('exit', (c) => resolve(c)));
  assert.equal(code, 0);
  assert.match(server.output(), /capture: stopped \(Terminated\); 4 samples kept in this run, every one on disk\n$/);

  const dat = path.join(work, 'out.dat');
  execFileSync(gesturetool, ['convert', '--from', 'inkml', sessions, '-o', dat], { stdio: 'pipe' });
  const table = fs.readFileSync(path.join(work, 'out.samples.tsv'), 'utf8').split('\n');
  assert.equal(table.length, 6); // the header, four samples, the end
  for (const row of table.slice(1, 5)) assert.equal(row.split('\t')[2], writer);
  const got = dumped(execFileSync(gesturetool, ['dump', dat, '--points'], { encoding: 'utf8' }));
  const want = converted(drawn);
  const byCode = {};
  for (const s of want) (byCode[s.label.charCodeAt(0)] ||= []).push(s.strokes);
  assert.deepEqual(got, byCode);
  console.log('capture page: 4 samples drawn, kept, resumed and converted; strokes match');
  status = 0;
} catch (e) {
  console.error(e);
  if (server) console.error('server output:\n' + server.output());
} finally {
  await browser.close();
  if (server && server.child.exitCode === null) server.child.kill('SIGKILL');
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(status);
