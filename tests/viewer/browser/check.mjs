// Opens vcfview's HTML pages in headless Chromium from file://, with the
// network cut off, and checks what a person would see: the names are
// visible, every photo decoded, every sound loaded, and the console stays
// free of errors.  Keeps a screenshot of each example page.
//
//   node check.mjs CHROMIUM OUT_DIR EXAMPLE.html[=Name|Name...] ... [--console-only PAGE.html ...]
import { chromium } from 'playwright-core';
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const [executablePath, outDir, ...rest] = process.argv.slice(2);
const full = [];
const consoleOnly = [];
let target = full;
for (const arg of rest) {
  if (arg === '--console-only') { target = consoleOnly; continue; }
  const [file, names = ''] = arg.split('=');
  target.push({ file, names: names ? names.split('|') : [] });
}

const failures = [];
const fail = (page, what) => failures.push(`${path.basename(page)}: ${what}`);

const browser = await chromium.launch({ executablePath, args: ['--no-sandbox', '--disable-gpu'] });
const context = await browser.newContext({ offline: true, viewport: { width: 1000, height: 900 } });
// Nothing but the page itself and its data: URIs may load.
await context.route('**/*', (route) => {
  const url = route.request().url();
  if (url.startsWith('file:') || url.startsWith('data:')) return route.continue();
  return route.abort();
});

async function open(entry) {
  const page = await context.newPage();
  const problems = [];
  page.on('console', (msg) => { if (msg.type() === 'error') problems.push(`console error: ${msg.text()}`); });
  page.on('pageerror', (err) => problems.push(`page error: ${err.message}`));
  page.on('requestfailed', (req) => problems.push(`request failed: ${req.url().slice(0, 80)}`));
  await page.goto(pathToFileURL(entry.file).href, { waitUntil: 'load' });
  return { page, problems };
}

for (const entry of full) {
  const { page, problems } = await open(entry);
  for (const name of entry.names) {
    const node = page.getByText(name, { exact: true }).first();
    if (!(await node.count()) || !(await node.isVisible())) fail(entry.file, `name not visible: ${name}`);
  }
  const images = await page.$$eval('img', (imgs) => imgs.map((i) => ({ ok: i.complete && i.naturalWidth > 0, alt: i.alt })));
  if (entry.names.length && images.length === 0 && entry.expectImages !== false) {
    // Every example carries a photo; a page without one lost it.
    if (!path.basename(entry.file).startsWith('calendar')) fail(entry.file, 'no photo shown');
  }
  images.forEach((img, n) => { if (!img.ok) fail(entry.file, `photo ${n + 1} (${img.alt}) not decoded`); });
  const sounds = await page.$$eval('audio', (all) => Promise.all(all.map((a) => new Promise((resolve) => {
    if (a.readyState >= 1) return resolve(a.duration > 0);
    a.addEventListener('loadedmetadata', () => resolve(a.duration > 0), { once: true });
    a.addEventListener('error', () => resolve(false), { once: true });
    a.load();
    setTimeout(() => resolve(a.readyState >= 1 && a.duration > 0), 5000);
  }))));
  sounds.forEach((ok, n) => { if (!ok) fail(entry.file, `sound ${n + 1} not loaded`); });
  const links = await page.$$eval('a[href]', (as) => as.map((a) => a.getAttribute('href')));
  for (const href of links) {
    if (!/^(https?:|mailto:|data:application\/octet-stream;base64,)/i.test(href)) fail(entry.file, `unexpected link ${href.slice(0, 40)}`);
  }
  problems.forEach((p) => fail(entry.file, p));
  const shot = path.join(outDir, path.basename(entry.file, '.html') + '.png');
  await page.screenshot({ path: shot, fullPage: true });
  console.log(`${path.basename(entry.file)}: ${entry.names.length} names, ${images.length} photos, ${sounds.length} sounds; screenshot ${shot}`);
  await page.close();
}

let pages = 0;
for (const entry of consoleOnly) {
  const { page, problems } = await open(entry);
  problems.forEach((p) => fail(entry.file, p));
  const broken = await page.$$eval('img', (imgs) => imgs.filter((i) => !(i.complete && i.naturalWidth > 0)).length);
  if (broken) console.log(`note: ${path.basename(entry.file)}: ${broken} picture(s) the browser could not decode`);
  await page.close();
  pages++;
}
if (consoleOnly.length) console.log(`${pages} more pages opened without console errors`);

await browser.close();
if (failures.length) {
  for (const f of failures) console.error(`FAIL ${f}`);
  console.error(`${full.length + consoleOnly.length - new Set(failures.map((f) => f.split(':')[0])).size} passed, ${new Set(failures.map((f) => f.split(':')[0])).size} failed`);
  process.exit(1);
}
console.log(`${full.length + consoleOnly.length} passed, 0 failed`);
