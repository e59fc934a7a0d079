// Opens vcfview's HTML pages in headless Chromium from file://, with the
// network cut off, and checks what a person would see: the names are
// visible, every photo decoded, every sound loaded, and the console stays
// free of errors, links go only to phones, mail, https: and the page's own
// cards, and an index of names leads to each card.  Keeps a screenshot of
// each example page, and checks that it is not blank.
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

// Pages with no photo to show.
const withoutPhotos = /^(calendar|two-alarms|book)/;

// Whether a PNG screenshot shows something: decoded in a page of its own,
// the share of pixels that differ from the most common colour.
async function inkShare(png) {
  const page = await context.newPage();
  await page.setContent('<canvas></canvas>');
  const share = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const canvas = document.querySelector('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    const counts = new Map();
    for (let i = 0; i < data.length; i += 4) {
      const key = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
      counts.set(key, (counts.get(key) || 0) + 1);
    }
    const most = Math.max(...counts.values());
    return 1 - most / (data.length / 4);
  }, png.toString('base64'));
  await page.close();
  return share;
}

// Each entry of the page's index links to a card that exists, and
// following a link brings that card into view.
async function checkIndex(file, page) {
  const hrefs = await page.$$eval('nav.index a[href]', (as) => as.map((a) => a.getAttribute('href')));
  if (!hrefs.length) return 0;
  const missing = await page.$$eval('nav.index a[href]', (as) => as.filter((a) => {
    const target = document.getElementById(a.getAttribute('href').slice(1));
    return !target || !target.matches('section.card');
  }).length);
  if (missing) fail(file, `${missing} index link(s) lead nowhere`);
  const inView = (id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    return box.top > -2 && box.top < window.innerHeight;
  };
  for (const n of [0, Math.floor(hrefs.length / 2), hrefs.length - 1]) {
    const id = hrefs[n].slice(1);
    await page.evaluate(() => window.scrollTo(0, 0));
    const before = n > 0 && await page.evaluate(inView, id);
    await page.locator('nav.index a[href]').nth(n).click();
    const seen = !before && await page.evaluate(() => location.hash) === `#${id}` && await page.evaluate(inView, id);
    if (!seen) fail(file, `index link ${hrefs[n]} does not bring its card into view`);
  }
  await page.evaluate(() => window.scrollTo(0, 0));
  return hrefs.length;
}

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
    if (!withoutPhotos.test(path.basename(entry.file))) fail(entry.file, 'no photo shown');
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
    if (!/^(https:|mailto:|tel:|#i\d+-s\d+$|data:application\/octet-stream;base64,)/i.test(href)) fail(entry.file, `unexpected link ${href.slice(0, 40)}`);
  }
  const indexed = await checkIndex(entry.file, page);
  problems.forEach((p) => fail(entry.file, p));
  const shot = path.join(outDir, path.basename(entry.file, '.html') + '.png');
  const png = await page.screenshot({ path: shot, fullPage: true });
  const ink = await inkShare(png);
  if (!(ink > 0.02)) fail(entry.file, `screenshot ${shot} is blank (${(ink * 100).toFixed(2)}% of it drawn)`);
  console.log(`${path.basename(entry.file)}: ${entry.names.length} names, ${images.length} photos, ${sounds.length} sounds, ` +
              `${indexed} index links; screenshot ${shot} (${(ink * 100).toFixed(1)}% drawn)`);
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
