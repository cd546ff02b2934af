// The pyramidal TIFF of --viewer ptiff as an image server serves it: Debian's iipsrv (FastCGI) behind a
// lighttpd this test starts on 127.0.0.1 at a free port, pointed at the TIFFs pyratile-cli writes, and
// OpenSeadragon in headless Chromium showing each through iipsrv's IIIF, Deep Zoom and Zoomify
// protocols from a page the same lighttpd serves. No request may fail, and the last column and row of
// the picture must show their own grey, zoomed in on them, as must its inside. Grey, so that 4:2:0
// chroma cannot move what is checked. The servers stop however the test ends.
//
// PYRATILE_CLI names the command-line program.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { decodePng, kroHeader } from './images.mjs';

const cli = process.env.PYRATILE_CLI;
assert.ok(cli && fs.existsSync(cli), 'PYRATILE_CLI must name pyratile-cli');
const iipsrv = '/usr/lib/iipimage-server/iipsrv.fcgi';
const lighttpd = '/usr/sbin/lighttpd';
for (const program of [iipsrv, lighttpd])
  assert.ok(fs.existsSync(program), `${program} is missing: run scripts/install-deps.sh`);

const sizes = [[1, 300], [513, 300], [4097, 2049]];
const inside = 60, lastColumn = 200, lastRow = 130, corner = 250;

let work, server, browser, baseUrl;

// The grey of a pixel: the last column, the last row and their corner each their own.
function grey(x, y, width, height) {
  const right = x === width - 1 && width > 1, bottom = y === height - 1;
  return right && bottom ? corner : right ? lastColumn : bottom ? lastRow : inside;
}

// A KRO source of those greys.
function writeKro(file, width, height) {
  const pixels = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) pixels.fill(Buffer.from([...Array(3).fill(grey(x, y, width, height)), 255]), (y * width + x) * 4, (y * width + x + 1) * 4);
  fs.writeFileSync(file, Buffer.concat([kroHeader(width, height), pixels]));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// lighttpd in a process group of its own, with the iipsrv it spawns: stopped whole.
function stopServers() {
  if (!server || server.exitCode !== null) return;
  try {
    process.kill(-server.pid, 'SIGTERM');
  } catch {
    // gone already
  }
}
process.on('exit', stopServers);
for (const signal of ['SIGINT', 'SIGTERM'])
  process.on(signal, () => {
    stopServers();
    process.exit(128 + os.constants.signals[signal]);
  });

async function untilServing(port) {
  for (let tries = 0; tries < 100; tries++) {
    if (server.exitCode !== null) break;
    try {
      const response = await fetch(`http://127.0.0.1:${port}/view.html`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`lighttpd did not start: ${fs.readFileSync(path.join(work, 'error.log'), 'utf8')}`);
}

const page = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="icon" href="data:,">
<style>html, body { margin: 0; height: 100%; background: #000; } #view { position: absolute; inset: 0; }</style>
<script src="openseadragon.min.js"></script></head><body><div id="view"></div><script>
'use strict';
const query = new URLSearchParams(location.search);
const file = query.get('file'), protocol = query.get('protocol');
const fcgi = '/fcgi-bin/iipsrv.fcgi';
window.failedTiles = [];
async function tileSource() {
  if (protocol === 'iiif') return '/iiif/' + file + '/info.json';
  if (protocol === 'deepzoom') return fcgi + '?DeepZoom=/' + file + '.dzi';
  const base = fcgi + '?Zoomify=/' + file + '/';
  const xml = new DOMParser().parseFromString(await (await fetch(base + 'ImageProperties.xml')).text(), 'text/xml');
  const properties = xml.documentElement;
  const [width, height, size] = ['WIDTH', 'HEIGHT', 'TILESIZE'].map((name) => Number(properties.getAttribute(name)));
  // Zoomify's tiers halve rounding up until one tile holds the picture; OpenSeadragon's own Zoomify
  // source drops the remainder, and counts a tier fewer where the longer side lies between 256 x 2^k and
  // 257 x 2^k (513, 4097). There, the format's requests are formed here, on a plain tile source.
  let tiers = 0, floorTiers = 0;
  while (Math.max(width, height) > size * 2 ** tiers) tiers++;
  for (let w = width, h = height; w > size || h > size; w = Math.floor(w / 2), h = Math.floor(h / 2)) floorTiers++;
  if (tiers === floorTiers) return { type: 'zoomifytileservice', tilesUrl: base, width, height, tileSize: size };
  window.formedRequests = true;
  const tierTiles = [];
  for (let tier = 0; tier <= tiers; tier++) {
    const scale = 2 ** (tiers - tier);
    tierTiles.push([Math.ceil(Math.ceil(width / scale) / size), Math.ceil(Math.ceil(height / scale) / size)]);
  }
  const maxLevel = Math.ceil(Math.log2(Math.max(width, height)));
  const source = new OpenSeadragon.TileSource({ width, height, tileSize: size, tileOverlap: 0, minLevel: maxLevel - tiers, maxLevel });
  source.getTileUrl = (level, x, y) => {
    const tier = level - (maxLevel - tiers);
    let index = y * tierTiles[tier][0] + x;
    for (let below = 0; below < tier; below++) index += tierTiles[below][0] * tierTiles[below][1];
    return base + 'TileGroup' + Math.floor(index / 256) + '/' + tier + '-' + x + '-' + y + '.jpg';
  };
  return source;
}
tileSource().then((source) => {
  const viewer = OpenSeadragon({ element: document.getElementById('view'), tileSources: source, drawer: 'canvas',
    showNavigationControl: false, visibilityRatio: 0.1, animationTime: 0, immediateRender: false });
  viewer.addHandler('tile-load-failed', (event) => failedTiles.push(event.tile.getUrl()));
  viewer.addHandler('open-failed', (event) => { window.clientError = event.message; });
  viewer.addHandler('open', () => {
    const image = viewer.world.getItemAt(0);
    window.clientView = {
      size: () => image.getContentSize(),
      show: (zoom, centre) => new Promise((drawn) => {
        viewer.viewport.zoomTo(image.imageToViewportZoom(zoom), null, true);
        viewer.viewport.panTo(image.imageToViewportCoordinates(centre[0], centre[1]), true);
        const check = () => {
          if (!image.getFullyLoaded()) return;
          viewer.removeHandler('update-viewport', check);
          drawn();
        };
        viewer.addHandler('update-viewport', check);
        viewer.forceRedraw();
      }),
      toPage: (x, y) => {
        const point = viewer.viewport.viewportToViewerElementCoordinates(image.imageToViewportCoordinates(x, y, true));
        return { x: Math.round(point.x), y: Math.round(point.y) };
      },
    };
  });
}, (error) => { window.clientError = String(error); });
</script></body></html>
`;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'pyratile-iipsrv-'));
  const images = path.join(work, 'images'), www = path.join(work, 'www');
  fs.mkdirSync(images);
  fs.mkdirSync(www);
  for (const [width, height] of sizes) {
    const source = path.join(work, `s${width}x${height}.kro`);
    writeKro(source, width, height);
    execFileSync(cli, [source, '-o', images, '--viewer', 'ptiff', '-t', '256', '-q', '95', '--levels', 'pixels',
      '-f', 'lanczos'], { stdio: 'pipe' });
  }
  const modules = path.join(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'node_modules');
  fs.copyFileSync(path.join(modules, 'openseadragon/build/openseadragon/openseadragon.min.js'), path.join(www, 'openseadragon.min.js'));
  fs.writeFileSync(path.join(www, 'view.html'), page);

  const port = await freePort();
  const config = path.join(work, 'lighttpd.conf');
  fs.writeFileSync(config, `server.document-root = "${www}"
server.bind = "127.0.0.1"
server.port = ${port}
server.errorlog = "${work}/error.log"
server.modules = ("mod_rewrite", "mod_fastcgi")
mimetype.assign = (".html" => "text/html", ".js" => "text/javascript")
url.rewrite-once = ("^/iiif/(.*)$" => "/fcgi-bin/iipsrv.fcgi?IIIF=/$1")
fastcgi.server = ("/fcgi-bin/iipsrv.fcgi" => ((
  "socket" => "${work}/iipsrv.socket",
  "bin-path" => "${iipsrv}",
  "bin-environment" => ("FILESYSTEM_PREFIX" => "${images}", "LOGFILE" => "${work}/iipsrv.log", "VERBOSITY" => "1",
                        "MEMCACHED_SERVERS" => "", "MAX_CVT" => "5000"),
  "check-local" => "disable",
  "max-procs" => 1
)))
`);
  server = spawn(lighttpd, ['-D', '-f', config], { detached: true, stdio: 'ignore' });
  await untilServing(port);
  baseUrl = `http://127.0.0.1:${port}/`;
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
});

after(async () => {
  if (browser) await browser.close();
  stopServers();
  if (server && server.exitCode === null) await new Promise((resolve) => server.once('exit', resolve));
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

for (const protocol of ['iiif', 'deepzoom', 'zoomify']) {
  test(`${protocol}: OpenSeadragon shows the TIFF through iipsrv to its last column and row`, async () => {
    for (const [width, height] of sizes) {
      const file = `s${width}x${height}.tif`;
      const tab = await browser.newPage({ viewport: { width: 800, height: 600 } });
      const failed = [];
      tab.on('requestfailed', (request) => failed.push(`${request.url()}: ${request.failure()?.errorText}`));
      tab.on('response', (response) => { if (response.status() >= 400) failed.push(`${response.url()}: ${response.status()}`); });
      tab.on('pageerror', (error) => failed.push(error.message));
      try {
        await tab.goto(`${baseUrl}view.html?protocol=${protocol}&file=${file}`);
        await tab.waitForFunction(() => window.clientView || window.clientError);
        assert.equal(await tab.evaluate(() => window.clientError), undefined, file);
        assert.deepEqual(await tab.evaluate(() => window.clientView.size()), { x: width, y: height }, file);
        // OpenSeadragon's own Zoomify source serves where it counts the tiers as the format does.
        if (protocol === 'zoomify')
          assert.equal(await tab.evaluate(() => window.formedRequests === true), width === 513 || width === 4097, file);
        // Zoomed out on the whole picture, then sixteen screen pixels to an image pixel on its corner.
        const views = [[Math.min(1, 500 / Math.max(width, height)), [width / 2, height / 2]], [16, [width - 4, height - 4]]];
        for (const [zoom, centre] of views) {
          await tab.evaluate(({ zoom, centre }) => window.clientView.show(zoom, centre), { zoom, centre });
          const screenshot = decodePng(await tab.screenshot());
          const points = zoom === 16
            ? [[width - 1, height - 1], [width - 1, height - 3], [Math.max(0, width - 3), height - 1], [Math.max(0, width - 3), height - 3]]
            : [[width / 2, height / 2 - 0.5]];
          for (const [x, y] of points) {
            const want = grey(Math.floor(x), Math.floor(y), width, height);
            const at = await tab.evaluate(({ x, y }) => window.clientView.toPage(x, y), { x: x + 0.5, y: y + 0.5 });
            const seen = screenshot.at(at.x, at.y);
            const off = Math.max(...seen.map((value) => Math.abs(value - want)));
            assert.ok(off <= 24, `${file} at ${zoom}: pixel ${x},${y} shows ${seen}, not ${want}`);
          }
        }
        assert.deepEqual(await tab.evaluate(() => window.failedTiles), [], file);
        assert.deepEqual(failed, [], file);
      } finally {
        await tab.close();
      }
    }
  });
}
