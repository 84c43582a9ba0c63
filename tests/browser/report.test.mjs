// report.html of gesturetool evaluate in Debian's chromium, opened from disk (file://): a click on
// a heat-map cell, and Tab, an arrow key and Enter to another, show exactly that cell's samples
// with their file, column and writer; the two-program gallery shows exactly the samples one got right and the other not,
// both ways; a writer planted with markup and "</script>" stays text; no console error.
//
//   node report.test.mjs GESTURETOOL        (exit 0: passed, 1: failed, 77: chromium cannot start)
//
// CHROMIUM names another browser binary; REPORT_SCREENSHOTS=DIR also saves the page at 800 and
// 1,920 pixels wide there; REPORT_PAGE=FILE also opens that report and prints how long it took.
import { execFileSync } from 'node:child_process';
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
  console.error('usage: node report.test.mjs GESTURETOOL');
  process.exit(2);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'report-browser-'));
const programs = ['corrtest', 'meantest', 'shapetest'];
const planted = '</script><b>w</b>\u2028"1';

// Each program's answers as { file, code, column, guess } (guess -1: no guess).
function answers(dir, program) {
  return fs
    .readFileSync(path.join(dir, program, 'answers.tsv'), 'utf8')
    .split('\n')
    .filter((l) => l)
    .map((l) => {
      const f = l.split('\t');
      const g = Number(f[3]), w = Number(f[4]);
      return { file: f[0], code: Number(f[1]), column: Number(f[2]), guess: (g === -1 || g === 0) && w === 0 ? -1 : g };
    });
}
const key = (s) => s.file + '\t' + s.code + '\t' + s.column;
const sorted = (list) => list.map(key).sort();

// The samples a view shows, as the figures carry them.
async function shown(page, selector) {
  return page.$$eval(selector + ' figure.sample', (figs) =>
    figs.map((f) => ({ file: f.dataset.file, code: Number(f.dataset.code), column: Number(f.dataset.column),
                       caption: f.querySelector('figcaption').textContent })));
}

// Opens a cell: a click on it, or `keys` pressed (the cell then focused is checked to be it).
async function opened(page, program, t, g, keys) {
  const sel = `#heat-${program} rect.cell[data-t="${t}"][data-g="${g}"]`;
  if (!keys) await page.click(sel);
  else {
    for (const k of keys) await page.keyboard.press(k);
    assert.equal(await page.evaluate(() => document.activeElement.closest('svg').id + ' ' +
                                           document.activeElement.dataset.t + ' ' + document.activeElement.dataset.g),
                 `heat-${program} ${t} ${g}`);
    await page.keyboard.press('Enter');
  }
  await page.waitForSelector('#cell-view:not([hidden])');
  return shown(page, '#cell-samples');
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
try {
  const run = (args) => execFileSync(gesturetool, args, { cwd: work, stdio: 'pipe', encoding: 'utf8' });
  run(['synth', 'train.dat', '--writers', '6', '--seed', '1']);
  run(['synth', 'test.dat', '--writers', '3', '--seed', '2']);
  // The first sample's writer planted with markup, a script end and a line separator.
  const tsv = path.join(work, 'test.samples.tsv');
  const rows = fs.readFileSync(tsv, 'utf8').split('\n');
  const first = rows[1].split('\t');
  first[2] = planted;
  rows[1] = first.join('\t');
  fs.writeFileSync(tsv, rows.join('\n'));
  run(['evaluate', 'train.dat', 'test.dat', '-o', 'out', '--programs', programs.join(','), '-j', '3']);
  const out = path.join(work, 'out');
  const logs = Object.fromEntries(programs.map((p) => [p, answers(out, p)]));

  const page = await browser.newPage();
  const errors = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('requestfailed', (r) => errors.push('request failed: ' + r.url()));
  await page.setViewport({ width: 800, height: 1000 });
  await page.goto('file://' + path.join(out, 'report.html'));
  await page.waitForSelector('body[data-ready="1"]');

  // A click on meantest's most frequent confusion, then Enter on a diagonal cell of corrtest.
  const cells = {};
  for (const s of logs.meantest) if (s.guess !== s.code) cells[s.code + ' ' + s.guess] = (cells[s.code + ' ' + s.guess] || 0) + 1;
  const [t, g] = Object.entries(cells).sort((x, y) => y[1] - x[1])[0][0].split(' ').map(Number);
  const want = logs.meantest.filter((s) => s.code === t && s.guess === g);
  assert.ok(want.length >= 2, 'a confusion of two samples or more');
  let got = await opened(page, 'meantest', t, g);
  assert.deepEqual(sorted(got), sorted(want));
  for (const s of got) assert.ok(s.caption.includes('test.dat, column ' + s.column), s.caption);
  assert.match(await page.$eval('#cell-title', (e) => e.textContent), new RegExp('^meantest: true .+, first guess .+ \\(' + want.length + ' samples\\)$'));
  // By keyboard: the first Tab reaches corrtest's map at the first cell of its first row (one stop
  // per map: the next Tab is meantest's), ArrowRight the next cell of that row, Enter opens it.
  const t0 = Math.min(...logs.corrtest.map((s) => s.code));
  const order = (x) => (x === -1 ? Infinity : x);
  const row = [...new Set(logs.corrtest.filter((s) => s.code === t0).map((s) => s.guess))].sort((x, y) => order(x) - order(y));
  assert.ok(row.length >= 2, 'two cells in the first row');
  for (const p of programs) assert.equal(await page.$$eval(`#heat-${p} rect.cell[tabindex="0"]`, (e) => e.length), 1);
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.click('h1');
  got = await opened(page, 'corrtest', t0, row[0], ['Tab']);
  assert.deepEqual(sorted(got), sorted(logs.corrtest.filter((s) => s.code === t0 && s.guess === row[0])));
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.closest('svg').id), 'heat-meantest');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  got = await opened(page, 'corrtest', t0, row[1], ['ArrowRight']);
  assert.deepEqual(sorted(got), sorted(logs.corrtest.filter((s) => s.code === t0 && s.guess === row[1])));

  // The planted writer is text in its sample's caption, and made no element.
  const one = logs.meantest.find((s) => s.code === Number(first[0]) && s.column === 1);
  got = await opened(page, 'meantest', one.code, one.guess);
  const mine = got.find((s) => s.column === 1);
  assert.ok(mine.caption.endsWith(planted), mine.caption);
  assert.equal(await page.$$eval('b', (e) => e.length), 0);

  if (process.env.REPORT_SCREENSHOTS) {
    const dir = process.env.REPORT_SCREENSHOTS;
    await page.screenshot({ path: path.join(dir, 'report-800-cell.png') });
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(dir, 'report-800-top.png') });
    await page.setViewport({ width: 1920, height: 1080 });
    await page.evaluate(() => document.getElementById('confusion').scrollIntoView());
    await page.screenshot({ path: path.join(dir, 'report-1920-maps.png') });
    await page.evaluate(() => document.getElementById('misrecognised').scrollIntoView());
    await page.screenshot({ path: path.join(dir, 'report-1920-sheets.png') });
    await page.setViewport({ width: 800, height: 1000 });
  }

  // The gallery: corrtest against meantest, then against shapetest.
  async function gallery(a, b) {
    const la = logs[a], lb = new Map(logs[b].map((s) => [key(s), s]));
    const ab = [], ba = [];
    for (const s of la) {
      const o = lb.get(key(s));
      if (!o) continue;
      if (s.guess === s.code && o.guess !== o.code) ab.push(s);
      if (o.guess === o.code && s.guess !== s.code) ba.push(s);
    }
    assert.deepEqual(sorted(await shown(page, '#pair-ab')), sorted(ab));
    assert.deepEqual(sorted(await shown(page, '#pair-ba')), sorted(ba));
    assert.equal(await page.$eval('#pair-ab-title', (e) => e.textContent), `Right by ${a}, wrong by ${b} (${ab.length} samples)`);
    return ab.length + ba.length;
  }
  assert.ok((await gallery('corrtest', 'meantest')) > 0);
  await page.select('#pair-b', String(programs.indexOf('shapetest')));
  assert.ok((await gallery('corrtest', 'shapetest')) > 0);
  if (process.env.REPORT_SCREENSHOTS) {
    await page.evaluate(() => document.getElementById('pair').scrollIntoView());
    await page.screenshot({ path: path.join(process.env.REPORT_SCREENSHOTS, 'report-800-pair.png') });
  }
  assert.deepEqual(errors, []);

  if (process.env.REPORT_PAGE) {
    const big = await browser.newPage();
    await big.setViewport({ width: 1280, height: 1000 });
    const start = Date.now();
    await big.goto('file://' + path.resolve(process.env.REPORT_PAGE));
    await big.waitForSelector('body[data-ready="1"]');
    const ready = Date.now() - start;
    const load = await big.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd);
    console.log(`${process.env.REPORT_PAGE}: ${fs.statSync(process.env.REPORT_PAGE).size} bytes; load event at ${Math.round(load)} ms, drawn at ${ready} ms`);
    await big.close();
  }
  console.log('report page: cells open to their samples by click and Enter; the gallery lists both ways; no console error');
  status = 0;
} catch (e) {
  console.error(e);
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(status);
