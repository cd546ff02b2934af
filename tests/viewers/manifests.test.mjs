// The IIIF manifests and collections of a batch: each manifest labelled with its source's title from the
// --sources-from list, its canvas too, the collection with --collection-label, the rights, summary and
// metadata given, every text valid UTF-8 whatever bytes the title had. Each 3.0 document passes the
// Presentation API 3.0 JSON Schema of IIIF's presentation validator (fixtures/, with its source), and
// Mirador and the Universal Viewer open every manifest of each version over HTTP from a page in another
// folder, titled and drawn, with no failed request.
//
// PYRATILE_CLI names the command-line program.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import Ajv from 'ajv';
import addFormats from 'ajv-formats';
import { chromium } from 'playwright-core';
import { kroHeader } from './images.mjs';
import { serveFolder } from './serve.mjs';

const cli = process.env.PYRATILE_CLI;
assert.ok(cli && fs.existsSync(cli), 'PYRATILE_CLI must name pyratile-cli');
const here = path.dirname(new URL(import.meta.url).pathname);
const modules = path.join(here, '..', '..', 'node_modules');

// Three sources of one colour each, listed with their titles; the last title is Latin-1, not UTF-8.
const sources = [
  { name: 'harbour', width: 513, height: 300, colour: [200, 40, 40], title: Buffer.from('Harbour at dusk') },
  { name: 'market', width: 300, height: 700, colour: [40, 40, 200], title: Buffer.from('Market, "morning"') },
  { name: 'cafe', width: 64, height: 64, colour: [40, 160, 40], title: Buffer.from('Caf\xe9 terrace', 'latin1') },
];
const shownTitles = ['Harbour at dusk', 'Market, "morning"', 'Caf\uFFFD terrace'];
const rights = 'https://creativecommons.org/licenses/by/4.0/';
const metadata = [['Date', '1888'], ['Place', 'Le Havre = the harbour']];

let workFolder, server, baseUrl, browser;
const notFound = [];
// Each version, and 3.0 with WebP tiles, whose manifest paints with the JPEG twins.
const runs = ['iiif', 'iiif2', 'iiif webp'];
const outputs = {};  // run -> its output folder's name
const isV3 = (run) => run.split(' ')[0] === 'iiif';

function writeKro(file, { width, height, colour }) {
  const pixels = Buffer.alloc(width * height * 4);
  for (let at = 0; at < pixels.length; at += 4) pixels.set([...colour, 255], at);
  fs.writeFileSync(file, Buffer.concat([kroHeader(width, height), pixels]));
}

const contentTypes = { '.html': 'text/html', '.js': 'text/javascript', '.json': 'application/json', '.jpg': 'image/jpeg', '.webp': 'image/webp' };

before(async () => {
  workFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'pyratile-manifests-'));
  // Mirador fetches the manifests and info.json across origins where they are published elsewhere.
  ({ server, baseUrl } = await serveFolder(workFolder, contentTypes,
    { notFound, headers: { 'Access-Control-Allow-Origin': '*' } }));

  const lines = [];
  for (const source of sources) {
    const file = path.join(workFolder, `${source.name}.kro`);
    writeKro(file, source);
    lines.push(Buffer.concat([Buffer.from(`${file}\t`), source.title, Buffer.from('\n')]));
  }
  const list = path.join(workFolder, 'list.txt');
  fs.writeFileSync(list, Buffer.concat(lines));
  for (const run of runs) {
    const [viewer, format = 'jpeg'] = run.split(' ');
    outputs[run] = `set-${run.replace(' ', '-')}`;
    execFileSync(cli, ['--sources-from', list, '-o', path.join(workFolder, outputs[run]), '--viewer', viewer,
      '--format', format, '-t', '256', '-q', '90', '--levels', 'tiles', '-f', 'nearest', '--iiif-base', baseUrl + outputs[run],
      '--collection-label', 'Le Havre, 1888', '--rights', rights, '--summary', 'Three views of the harbour',
      ...metadata.flatMap(([label, value]) => ['--metadata', `${label}=${value}`]), '--credit', 'Museum of the harbour'],
    { stdio: 'pipe' });
  }

  const library = path.join(workFolder, 'lib');
  fs.mkdirSync(library);
  fs.copyFileSync(path.join(modules, 'mirador/dist/mirador.min.js'), path.join(library, 'mirador.min.js'));
  // The page lies in a folder of its own and reaches the manifests by their ids alone.
  fs.writeFileSync(path.join(library, 'mirador.html'), `<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="icon" href="data:,">
<style>html, body { margin: 0; height: 100%; } #view { position: absolute; inset: 0; }</style>
<script src="mirador.min.js"></script></head><body><div id="view"></div><script>
  Mirador.viewer({
    id: 'view',
    windows: [{ manifestId: new URLSearchParams(location.search).get('manifest'), thumbnailNavigationPosition: 'off' }],
    window: { allowClose: false, allowMaximize: false, sideBarOpen: false },
    workspaceControlPanel: { enabled: false },
  });
</script></body></html>
`);
  // The Universal Viewer's own page, which takes the manifest from its address's fragment.
  fs.symlinkSync(path.join(modules, 'universalviewer', 'dist'), path.join(workFolder, 'uv'));
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (workFolder) fs.rmSync(workFolder, { recursive: true, force: true });
});

function readJson(version, ...parts) {
  const bytes = fs.readFileSync(path.join(workFolder, outputs[version], ...parts));
  // A strict decoder: bytes that are not UTF-8 are an error, not a replacement character.
  return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
}

const manifestOf = (version, source) => readJson(version, source.name, source.name, 'manifest.json');

test('3.0: every manifest and the collection pass the Presentation API 3.0 schema of IIIF\'s validator', () => {
  const ajv = new Ajv({ allErrors: true, strict: false });
  addFormats(ajv);
  const validate = ajv.compile(JSON.parse(fs.readFileSync(path.join(here, 'fixtures', 'iiif-presentation-3.0.schema.json'), 'utf8')));
  const documents = runs.filter(isV3).flatMap((run) => [[`${run}: collection.json`, readJson(run, 'collection.json')],
    ...sources.map((source) => [`${run}: ${source.name}/manifest.json`, manifestOf(run, source)])]);
  for (const [name, document] of documents) assert.ok(validate(document), `${name}: ${ajv.errorsText(validate.errors)}`);
  // The schema refuses what the run would have written without an absolute base: a relative id.
  assert.equal(validate({ ...documents[1][1], id: 'harbour/manifest.json' }), false);
});

test('labels, rights, summary and metadata in each version\'s words', () => {
  for (const version of runs) {
    const v3 = isV3(version);
    const text = (value) => (v3 ? { none: [value] } : value);
    const collection = readJson(version, 'collection.json');
    assert.deepEqual(collection.label, text('Le Havre, 1888'));
    const listed = v3 ? collection.items : collection.manifests;
    assert.deepEqual(listed.map((item) => item.label), shownTitles.map(text));
    assert.deepEqual(listed.map((item) => item.id || item['@id']),
      sources.map((source) => `${baseUrl}${outputs[version]}/${source.name}/${source.name}/manifest.json`));
    sources.forEach((source, index) => {
      const manifest = manifestOf(version, source);
      const canvas = v3 ? manifest.items[0] : manifest.sequences[0].canvases[0];
      assert.deepEqual([manifest.label, canvas.label], [text(shownTitles[index]), text(shownTitles[index])]);
      // 3.0 takes the licence's canonical http form.
      assert.equal(v3 ? manifest.rights : manifest.license, v3 ? rights.replace('https:', 'http:') : rights);
      assert.deepEqual(v3 ? manifest.summary : manifest.description, text('Three views of the harbour'));
      assert.deepEqual(manifest.metadata, metadata.map(([label, value]) => ({ label: text(label), value: text(value) })));
    });
  }
});

// The colour of the screen's pixel at (x, y): a screenshot of that pixel alone, whose one row reads the
// same under every PNG filter.
async function screenPixel(page, x, y) {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  return [...zlib.inflateSync(Buffer.concat(chunks)).subarray(1, 4)];
}

// Waits until the middle of the viewer's picture shows the colour.
async function waitForColour(page, colour) {
  const deadline = Date.now() + 30000;
  let pixel;
  while (Date.now() < deadline) {
    const box = await page.locator('.openseadragon-canvas').first().boundingBox().catch(() => null);
    if (box) {
      pixel = await screenPixel(page, Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2));
      if (colour.every((value, channel) => Math.abs(pixel[channel] - value) <= 8)) return;
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.fail(`the picture's middle is ${pixel}, not ${colour}`);
}

// Each viewer shows the manifest's label and draws the picture in its colour.
const viewers = {
  Mirador: (id) => `${baseUrl}lib/mirador.html?manifest=${encodeURIComponent(id)}`,
  'the Universal Viewer': (id) => `${baseUrl}uv/uv.html#?manifest=${encodeURIComponent(id)}`,
};
for (const [viewer, address] of Object.entries(viewers)) {
  for (const version of runs) {
    test(`${version}: ${viewer} opens every manifest of the collection, titled and drawn`, async () => {
      const collection = readJson(version, 'collection.json');
      const ids = (isV3(version) ? collection.items : collection.manifests).map((item) => item.id || item['@id']);
      for (const [index, id] of ids.entries()) {
        const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
        const problems = [];
        page.on('pageerror', (error) => problems.push(error.message));
        page.on('requestfailed', (request) => problems.push(`${request.url()}: ${request.failure()?.errorText}`));
        notFound.length = 0;
        try {
          await page.goto(address(id));
          await page.getByText(shownTitles[index], { exact: true }).first().waitFor({ timeout: 30000 });
          await waitForColour(page, sources[index].colour);
          // Of the pyramids' files (the Universal Viewer 4.4 asks for an image of its own at a broken path).
          assert.deepEqual(notFound.filter((url) => url.startsWith('/set-')), [], id);
          assert.deepEqual(problems, [], id);
        } finally {
          await page.close();
        }
      }
    });
  }
}
