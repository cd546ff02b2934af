// Spheres on a cube, as people look at them: a test sphere whose colour is known in every direction
// (a colour per octant, and markers at known yaw and pitch) is published for Pannellum, Marzipano and
// Photo Sphere Viewer; each viewer, from a page of its own in another folder, and our own page open the
// output over HTTP with no failed request, and looking at each known direction shows its colour.
//
// PYRATILE_CLI names the command-line program.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { decodePng, kroHeader } from './images.mjs';
import { serveFolder } from './serve.mjs';

const cli = process.env.PYRATILE_CLI;
assert.ok(cli && fs.existsSync(cli), 'PYRATILE_CLI must name pyratile-cli');
const modules = path.join(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'node_modules');

// ---- The test sphere ----------------------------------------------------------------------------

// Its faces are 512 pixels in Marzipano and Photo Sphere Viewer: two levels of 256-pixel tiles.
const width = 2048, height = 1024;
const degrees = Math.PI / 180;
const markers = [
  { yaw: 30, pitch: 20, colour: [255, 0, 255] },
  { yaw: -120, pitch: -50, colour: [0, 255, 255] },
  { yaw: 160, pitch: 70, colour: [255, 255, 0] },
  { yaw: 90, pitch: 0, colour: [255, 255, 255] },
];
const markerRadius = 4 * degrees;

function direction(yaw, pitch) {
  return [Math.cos(pitch) * Math.sin(yaw), Math.sin(pitch), Math.cos(pitch) * Math.cos(yaw)];
}

function colourAt(yaw, pitch) {
  const d = direction(yaw, pitch);
  for (const m of markers) {
    const e = direction(m.yaw * degrees, m.pitch * degrees);
    if (Math.acos(Math.min(1, d[0] * e[0] + d[1] * e[1] + d[2] * e[2])) < markerRadius) return m.colour;
  }
  return [d[0] > 0 ? 230 : 20, d[1] > 0 ? 210 : 40, d[2] > 0 ? 200 : 60];
}

// A KRO source: yaw 0 at the middle column, growing to the right, the horizon at the middle row.
function writeSphere(file) {
  const pixels = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const c = colourAt(((x + 0.5) / width - 0.5) * 2 * Math.PI, (0.5 - (y + 0.5) / height) * Math.PI);
      pixels.set([...c, 255], (y * width + x) * 4);
    }
  fs.writeFileSync(file, Buffer.concat([kroHeader(width, height), pixels]));
}

// The directions looked at: each octant's middle, a pole's neighbourhood, and each marker.
const looks = [
  ...[[45, 35], [-45, 35], [135, 35], [-135, 35], [45, -35], [-45, -35], [135, -35], [-135, -35], [60, 80],
    [-150, -80]].map(([yaw, pitch]) => ({ yaw, pitch, fov: 30 })),
  ...markers.map((m) => ({ yaw: m.yaw, pitch: m.pitch, fov: 10 })),
];

// ---- The viewers' own pages, in a folder of their own ---------------------------------------------

const clientPages = {
  pannellum: `<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="lib/pannellum.css"><script src="lib/pannellum.js"></script>
<style>html,body,#p{margin:0;width:100%;height:100%}</style></head><body><div id="p"></div><script>
fetch('../sphere-pannellum/config.json').then((r) => r.json()).then((config) => {
  config.multiRes.basePath = '../sphere-pannellum/' + config.multiRes.basePath;
  const viewer = pannellum.viewer('p', Object.assign(config, { autoLoad: true, showControls: false }));
  window.pyratileLook = (yaw, pitch, fov) => { viewer.setHfov(fov, false); viewer.setPitch(pitch, false); viewer.setYaw(yaw, false); };
  window.pyratileLoaded = new Promise((resolve) => {
    const poll = setInterval(() => { if (viewer.isLoaded()) { clearInterval(poll); resolve(); } }, 100);
  });
});
</script></body></html>`,
  marzipano: `<!DOCTYPE html><html><head><meta charset="utf-8"><script src="lib/marzipano.js"></script>
<style>html,body,#p{margin:0;width:100%;height:100%}</style></head><body><div id="p"></div><script>
const r = Math.PI / 180;
const levels = [{ tileSize: 256, size: 256, fallbackOnly: true }, { tileSize: 256, size: 256 }, { tileSize: 256, size: 512 }];
const viewer = new Marzipano.Viewer(document.getElementById('p'));
const source = Marzipano.ImageUrlSource.fromString('../sphere-marzipano/sphere/tiles/{z}/{f}/{y}/{x}.jpg',
  { cubeMapPreviewUrl: '../sphere-marzipano/sphere/preview.jpg' });
const view = new Marzipano.RectilinearView({ yaw: 0, pitch: 0, fov: 90 * r });
viewer.createScene({ source, geometry: new Marzipano.CubeGeometry(levels), view, pinFirstLevel: true }).switchTo();
// Marzipano's pitch grows downwards.
window.pyratileLook = (yaw, pitch, fov) => view.setParameters({ yaw: yaw * r, pitch: -pitch * r, fov: fov * r });
window.pyratileLoaded = Promise.resolve();
</script></body></html>`,
  photosphere: `<!DOCTYPE html><html><head><meta charset="utf-8"><link rel="stylesheet" href="lib/psv/core/index.css">
<script type="importmap">{ "imports": { "three": "./lib/three/three.module.min.js",
  "@photo-sphere-viewer/core": "./lib/psv/core/index.module.js",
  "@photo-sphere-viewer/cubemap-adapter": "./lib/psv/cubemap-adapter/index.module.js",
  "@photo-sphere-viewer/cubemap-tiles-adapter": "./lib/psv/cubemap-tiles-adapter/index.module.js" } }</script>
<style>html,body,#p{margin:0;width:100%;height:100%}</style></head><body><div id="p"></div><script type="module">
import { Viewer } from '@photo-sphere-viewer/core';
import { CubemapTilesAdapter } from '@photo-sphere-viewer/cubemap-tiles-adapter';
const letters = { front: 'f', right: 'r', back: 'b', left: 'l', top: 'u', bottom: 'd' };
const tileUrl = (face, col, row, level) => '../sphere-photosphere/sphere/tiles/' + level + '/' + letters[face] + row + '_' + col + '.jpg';
const viewer = new Viewer({ container: 'p', adapter: CubemapTilesAdapter, navbar: false,
  panorama: { levels: [{ faceSize: 256, nbTiles: 1 }, { faceSize: 512, nbTiles: 2 }], tileUrl, flipTopBottom: true } });
window.pyratileLook = (yaw, pitch, fov) => { viewer.zoom(viewer.dataHelper.fovToZoomLevel(fov)); viewer.rotate({ yaw: yaw + 'deg', pitch: pitch + 'deg' }); };
window.pyratileLoaded = new Promise((resolve) => viewer.addEventListener('ready', resolve, { once: true }));
</script></body></html>`,
};

const libraryFiles = [
  ['pannellum/build/pannellum.js', 'pannellum.js'], ['pannellum/build/pannellum.css', 'pannellum.css'],
  ['marzipano/dist/marzipano.js', 'marzipano.js'],
  ['@photo-sphere-viewer/core/index.module.js', 'psv/core/index.module.js'],
  ['@photo-sphere-viewer/core/index.css', 'psv/core/index.css'],
  ['@photo-sphere-viewer/cubemap-adapter/index.module.js', 'psv/cubemap-adapter/index.module.js'],
  ['@photo-sphere-viewer/cubemap-tiles-adapter/index.module.js', 'psv/cubemap-tiles-adapter/index.module.js'],
  ['three/build/three.module.min.js', 'three/three.module.min.js'], ['three/build/three.core.min.js', 'three/three.core.min.js'],
];

const ownPages = { pannellum: 'Pannellum.html', marzipano: 'Marzipano.html', photosphere: 'PhotoSphere.html' };

let workFolder, server, baseUrl, browser;
// Our pages link each web address of the credit line.
const credit = 'Sphere: Ann Lee, see https://example.org/sphere.';

before(async () => {
  workFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'pyratile-spheres-'));
  const source = path.join(workFolder, 'sphere.kro');
  writeSphere(source);
  for (const viewer of Object.keys(ownPages))
    execFileSync(cli, [source, '-o', path.join(workFolder, `sphere-${viewer}`), '--viewer', viewer, '--projection',
      'equirectangular', '-t', '256', '-q', '95', '-f', 'bilinear', '--levels', 'pixels', '--credit', credit], { stdio: 'pipe' });
  const clients = path.join(workFolder, 'clients');
  for (const [from, to] of libraryFiles) {
    fs.mkdirSync(path.dirname(path.join(clients, 'lib', to)), { recursive: true });
    fs.copyFileSync(path.join(modules, from), path.join(clients, 'lib', to));
  }
  for (const [viewer, page] of Object.entries(clientPages)) fs.writeFileSync(path.join(clients, `${viewer}.html`), page);
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.jpg': 'image/jpeg' };
  ({ server, baseUrl } = await serveFolder(workFolder, types));
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'] });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (workFolder) fs.rmSync(workFolder, { recursive: true, force: true });
});

function near(a, b, tolerance) { return a.every((v, i) => Math.abs(v - b[i]) <= tolerance); }

async function lookAround(url) {
  const page = await browser.newPage({ viewport: { width: 400, height: 300 } });
  const failed = [];
  page.on('requestfailed', (request) => failed.push(request.url()));
  page.on('response', (response) => { if (response.status() >= 400) failed.push(`${response.status()} ${response.url()}`); });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url);
  const links = await page.evaluate(() => [...document.querySelectorAll('.pyratile-credit a')].map((link) => link.href));
  await page.waitForFunction(() => window.pyratileLoaded !== undefined, null, { timeout: 30000 });
  await page.waitForFunction(() => window.pyratileLoaded.then(() => true), null, { timeout: 30000 });
  const wrong = [];
  for (const look of looks) {
    await page.evaluate(({ yaw, pitch, fov }) => window.pyratileLook(yaw, pitch, fov), look);
    const expected = colourAt(look.yaw * degrees, look.pitch * degrees);
    // The tiles of the new view come in over a few frames.
    let seen = null;
    for (let attempt = 0; attempt < 20; attempt++) {
      await page.waitForTimeout(150);
      const shot = decodePng(await page.screenshot());
      seen = shot.at(Math.floor(shot.width / 2), Math.floor(shot.height / 2));
      if (near(seen, expected, 12)) break;
    }
    if (!near(seen, expected, 12)) wrong.push(`yaw ${look.yaw} pitch ${look.pitch}: ${seen}, expected ${expected}`);
  }
  await page.close();
  return { failed, errors, wrong, links };
}

for (const viewer of Object.keys(ownPages)) {
  test(`${viewer}, from a page of its own in another folder, shows every direction right`, async () => {
    const { failed, errors, wrong } = await lookAround(`${baseUrl}clients/${viewer}.html`);
    assert.deepEqual(failed, []);
    assert.deepEqual(errors, []);
    assert.deepEqual(wrong, []);
  });
  test(`our ${viewer} page shows every direction right over HTTP and links its credit`, async () => {
    const { failed, errors, wrong, links } = await lookAround(`${baseUrl}sphere-${viewer}/${ownPages[viewer]}`);
    assert.deepEqual(failed, []);
    assert.deepEqual(errors, []);
    assert.deepEqual(wrong, []);
    assert.deepEqual(links, ['https://example.org/sphere']);
  });
}
