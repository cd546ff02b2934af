// The viewer pages in headless Chromium, opened from the disk and over HTTP, on pyramids that
// pyratile-cli makes from generated sources: the canvas must show the source's colours where the
// source has them, with the whole image in view and zoomed in on the edge tiles. Each page names the
// picture in its tab and its caption, has its navigator and thumb-sized buttons, and asks for nothing
// but itself, its scripts, descriptors and tiles; on a phone held upright it fills the screen. A view's
// address opens the same view in a fresh browser; a loading indicator shows until the first tiles do;
// the page describes itself for search and link previews, carries its credit line, and says kindly
// when its files are missing. Then the
// same pyramids in the standard clients people host them with (OpenSeadragon's DZI, Zoomify and IIIF
// tile sources, OpenLayers' Zoomify, IIIF and XYZ sources, Leaflet-IIIF, our Leaflet map script on the
// z/y/x tiles, and Mirador on the IIIF manifest),
// served over HTTP to a page in a folder of its own, the IIIF ids made absolute with --iiif-base: no
// request may fail.
//
// PYRATILE_CLI names the command-line program; the viewer packs lie beside it.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { decodePng, kroHeader } from './images.mjs';
import { serveFolder } from './serve.mjs';

const cli = process.env.PYRATILE_CLI;
// How long a page may take to show what a test waits for.
const kWaitLimit = 90_000;
assert.ok(cli && fs.existsSync(cli), 'PYRATILE_CLI must name pyratile-cli');

// ---- Sources: rectangles of distinct colours, cut across tile borders --------------------------

// Each source: its size, the tile size of the PanoJS run, the splits of x and y into blocks, the
// point the zoomed-in view centres on (an edge tile), the layouts it is tried with (all), the name
// given with --title (none: the file name without extension), further options of its runs (none;
// JPEG tiles), and whether each run writes one archive (--zip), which is unpacked as a web host would.
// Greys far apart, for blocks a pixel wide: JPEG keeps the brightness of every pixel, but shares the
// colour of two.
const greys = [[250, 250, 250], [10, 10, 10], [130, 130, 130], [60, 60, 60], [190, 190, 190]];

// Every block against its neighbours, for the levels from the pixels.
const checker = [[240, 240, 240], [20, 20, 20]];
// The pages that cut their own tile sources (IIIF's is OpenSeadragon's).
const pixelViewers = ['panojs', 'zoomify', 'deepzoom'];

const sources = [
  { name: 'blocks', width: 700, height: 500, tile: 256, xs: [0, 180, 400, 600, 700], ys: [0, 150, 350, 500], focus: [650, 430] },
  // Its last column is one pixel wide, and so is the last column of the level below.
  { name: 'thin-edge', width: 513, height: 300, tile: 256, xs: [0, 200, 512, 513], ys: [0, 120, 300], focus: [505, 200], title: 'Harbour <at> dusk & "dawn"' },
  // Narrower than its tiles: tiles of 200 x 512 at full resolution.
  // WebP tiles, in every layout that takes them, with the thin edge column.
  { name: 'webp', width: 513, height: 300, tile: 256, xs: [0, 200, 512, 513], ys: [0, 120, 300], focus: [505, 200], args: ['--format', 'webp'], viewers: ['panojs', 'deepzoom', 'iiif', 'iiif2'] },
  // Each layout's archive, unpacked: the same pages, descriptors and tiles under the same paths.
  { name: 'zipped', width: 513, height: 300, tile: 256, xs: [0, 200, 512, 513], ys: [0, 120, 300], focus: [505, 200], zip: true, origins: ['http'] },
  { name: 'narrow', width: 200, height: 700, tile: 512, xs: [0, 90, 200], ys: [0, 260, 590, 700], focus: [150, 650] },
  // 373 tiles: the zoomed-in view holds full-resolution tiles of TileGroup0 and, from tile (2, 9)
  // on, of TileGroup1.
  { name: 'groups', width: 4352, height: 4096, tile: 256, xs: [0, 600, 3000, 4352], ys: [0, 2250, 4096], focus: [640, 2304], viewers: ['zoomify'] },
  // Tiles that carry a pixel of each neighbour: one-pixel columns and rows on either side of the joins,
  // which show where a tile's overlap is drawn; grey, which JPEG keeps for each pixel.
  { name: 'overlap', width: 700, height: 600, tile: 256, xs: [0, 200, 255, 256, 257, 400, 511, 512, 513, 700], ys: [0, 150, 255, 256, 257, 600], focus: [256, 256], viewers: ['deepzoom'], args: ['--overlap', '1'], palette: greys },
  // Levels halved from the pixels, ceil(side / 2^k): at the levels edgeLevels names, halvings below
  // full resolution, an edge tile is a pixel larger than one halved from the tiles above (513 x 300:
  // 129 wide in Zoomify, 65 x 38 in Deep Zoom; 1025 x 1027: 2 high in PanoJS, 129 x 129 in the others).
  // Narrow bands, dark against light, end next to the edges, where the level's pixels are told apart;
  // the edges are looked at across from the point edgeInside, inside a block.
  { name: 'pixels-513', width: 513, height: 300, tile: 256, xs: [0, 200, 480, 496, 512, 513], ys: [0, 120, 264, 280, 296, 300], focus: [505, 290], viewers: pixelViewers, args: ['--levels', 'pixels', '--filter', 'bilinear'], palette: checker, edgeLevels: { zoomify: 2, deepzoom: 3 }, edgeInside: [440, 230], origins: ['http'] },
  { name: 'pixels-1025', width: 1025, height: 1027, tile: 256, xs: [0, 300, 1000, 1016, 1024, 1025], ys: [0, 700, 1000, 1016, 1023, 1025, 1027], focus: [1018, 1020], viewers: pixelViewers, args: ['--levels', 'pixels', '--filter', 'bilinear'], palette: checker, edgeLevels: { panojs: 1, zoomify: 3, deepzoom: 3 }, edgeInside: [980, 990], origins: ['http'] },
];

const palette = [
  [230, 25, 25], [25, 200, 40], [30, 60, 230], [240, 220, 20], [230, 30, 220], [20, 220, 220],
  [250, 140, 10], [130, 20, 200], [250, 250, 250], [10, 10, 10], [120, 120, 120], [150, 90, 40],
];

function blocksOf(source) {
  const blocks = [];
  const colours = source.palette || palette;
  for (let j = 0; j + 1 < source.ys.length; j++) {
    for (let i = 0; i + 1 < source.xs.length; i++) {
      blocks.push({
        x0: source.xs[i], x1: source.xs[i + 1], y0: source.ys[j], y1: source.ys[j + 1],
        colour: colours[blocks.length % colours.length],
      });
    }
  }
  return blocks;
}

// A KRO file of the source's blocks.
function writeKro(file, source) {
  const header = kroHeader(source.width, source.height);
  const pixels = Buffer.alloc(source.width * source.height * 4, 255);
  for (const block of blocksOf(source)) {
    const pixel = Buffer.from([...block.colour, 255]);
    for (let y = block.y0; y < block.y1; y++) {
      pixels.fill(pixel, (y * source.width + block.x0) * 4, (y * source.width + block.x1) * 4);
    }
  }
  fs.writeFileSync(file, Buffer.concat([header, pixels]));
}

// ---- Reading the screenshot ----------------------------------------------------------------------


// ---- Pyramids, the server and the browser --------------------------------------------------------

const layouts = [
  { viewer: 'panojs', page: 'PanoJS.html' },
  { viewer: 'zoomify', page: 'OpenZoom.html' },
  { viewer: 'deepzoom', page: 'DeepZoom.html' },
  { viewer: 'iiif', page: 'IIIF.html' },
  { viewer: 'iiif2', page: 'IIIF.html' },
];

const layoutsOf = (source) => layouts.filter((layout) => !source.viewers || source.viewers.includes(layout.viewer));

// ---- Standard clients --------------------------------------------------------------------------

// Sources cut across tile borders, with one-pixel columns and thin rows at the edges, and the
// clients each is loaded with.
// OpenSeadragon's own Zoomify source halves with the remainder dropped, where the Zoomify format
// rounds up: where the longer side lies between 256 x 2^k and 257 x 2^k (513, 1025) the two count a
// different number of tiers, and only the format's count serves OpenLayers and our pages.
const dziZoomify = ['osd-dzi', 'ol-zoomify'];
const iiifClients = ['osd-iiif', 'osd-iiif2', 'ol-iiif', 'ol-iiif2'];
// Leaflet-IIIF and Mirador where their requests differ: the one-pixel column and thin corner, the
// image narrower than its tiles, and the image one pixel wide.
const leaflet = ['leaflet-iiif', 'leaflet-iiif2'];
const mirador = ['mirador', 'mirador2'];
// Web maps' z/y/x tiles, whose edge tiles are cut to the picture.
const xyz = ['leaflet-xyz', 'ol-xyz'];
const clientSources = [
  { name: 'c513', width: 513, height: 300, xs: [0, 200, 512, 513], ys: [0, 120, 300], focus: [505, 200], clients: [...dziZoomify, ...iiifClients, ...leaflet, ...mirador, ...xyz] },
  { name: 'c200', width: 200, height: 600, xs: [0, 90, 200], ys: [0, 260, 580, 600], focus: [150, 585], clients: [...dziZoomify, 'osd-zoomify', ...iiifClients, 'leaflet-iiif2', ...xyz] },
  { name: 'c1025', width: 1025, height: 1027, xs: [0, 300, 1024, 1025], ys: [0, 700, 1024, 1027], focus: [1018, 1020], clients: [...dziZoomify, ...iiifClients, 'leaflet-iiif', ...xyz] },
  { name: 'c2049', width: 2049, height: 2055, xs: [0, 1000, 2048, 2049], ys: [0, 1500, 2048, 2055], focus: [2040, 2048], clients: ['ol-zoomify', ...iiifClients, ...xyz] },
  { name: 'c1024', width: 1024, height: 768, xs: [0, 256, 700, 1010, 1024], ys: [0, 512, 768], focus: [1000, 740], clients: iiifClients },
  { name: 'w513', width: 513, height: 300, xs: [0, 200, 512, 513], ys: [0, 120, 300], focus: [505, 200], args: ['--format', 'webp'], clients: ['osd-dzi', 'osd-iiif', 'osd-iiif2'] },
  { name: 'c1x300', width: 1, height: 300, xs: [0, 1], ys: [0, 150, 300], focus: [0, 150], clients: ['osd-iiif2', 'leaflet-iiif', 'mirador2', ...xyz] },
  { name: 'c-overlap', width: 700, height: 600, xs: [0, 200, 255, 256, 257, 400, 511, 512, 513, 700], ys: [0, 150, 255, 256, 257, 600], focus: [256, 256], clients: ['osd-dzi'], args: ['--overlap', '1'], palette: greys },
];
// The layout each client reads.
const clientLayout = {
  'osd-dzi': 'deepzoom', 'osd-zoomify': 'zoomify', 'ol-zoomify': 'zoomify', 'osd-iiif': 'iiif', 'ol-iiif': 'iiif',
  'osd-iiif2': 'iiif2', 'ol-iiif2': 'iiif2', 'leaflet-iiif': 'iiif', 'leaflet-iiif2': 'iiif2', mirador: 'iiif', mirador2: 'iiif2',
  'leaflet-xyz': 'xyz', 'ol-xyz': 'xyz',
};

// A page in a folder of its own: it reaches the pyramid in the folder FOLDER beside it, and the IIIF
// clients follow the absolute ids from there. It opens the pyramid with the client named in its
// query and offers window.clientView: show(zoom, centre) resolving once drawn, and toPage(x, y) for
// an image point; Mirador shows the whole picture only, and offers no show.
const clientPage = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="icon" href="data:,">
<style>html, body { margin: 0; height: 100%; background: #222; } #view { position: absolute; inset: 0; }</style>
<link rel="stylesheet" href="../lib/leaflet.css">
<script src="../lib/openseadragon.min.js"></script><script src="../lib/ol.js"></script>
<script src="../lib/leaflet.js"></script><script src="../lib/leaflet-iiif.js"></script><script src="../lib/mirador.min.js"></script>
</head><body><div id="view"></div><script>
'use strict';
const client = new URLSearchParams(location.search).get('client');
const folder = '../' + FOLDER + '/';
window.failedTiles = [];
const fetchText = (url) => fetch(url).then((r) => { if (!r.ok) throw new Error(url + ': ' + r.status); return r.text(); });
const box = () => document.getElementById('view').getBoundingClientRect();

function openSeadragon(tileSource) {
  const viewer = OpenSeadragon({ element: document.getElementById('view'), tileSources: tileSource, drawer: 'canvas',
    showNavigationControl: false, visibilityRatio: 0.1, animationTime: 0 });
  viewer.addHandler('tile-load-failed', (event) => failedTiles.push(event.tile.getUrl()));
  return new Promise((resolve, reject) => {
    viewer.addHandler('open-failed', (event) => reject(new Error(event.message)));
    viewer.addHandler('open', () => {
      const image = viewer.world.getItemAt(0);
      resolve({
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
          return { x: point.x + box().left, y: point.y + box().top };
        },
      });
    });
  });
}

function openLayers(source, width, height) {
  source.on('tileloaderror', (event) => failedTiles.push(event.tile.getKey()));
  const map = new ol.Map({ target: 'view', layers: [new ol.layer.Tile({ source })], controls: [], interactions: [],
    view: new ol.View({ center: [width / 2, -height / 2], resolution: 1 }) });
  return {
    show: (zoom, centre) => new Promise((drawn) => {
      map.once('rendercomplete', drawn);
      map.getView().setResolution(1 / zoom);
      map.getView().setCenter([centre[0], -centre[1]]);
    }),
    toPage: (x, y) => {
      const pixel = map.getPixelFromCoordinate([x, -y]);
      return { x: pixel[0] + box().left, y: pixel[1] + box().top };
    },
  };
}

// Leaflet-IIIF: at zoom z a screen pixel is 2^(maxNativeZoom - z) image pixels, and image points are
// layer points at maxNativeZoom.
async function leaflet(infoUrl) {
  const map = L.map('view', { crs: L.CRS.Simple, zoomSnap: 0, fadeAnimation: false, zoomAnimation: false, attributionControl: false, zoomControl: false });
  const layer = L.tileLayer.iiif(infoUrl, { fitBounds: false, setMaxBounds: false, maxZoom: 20 });
  layer.on('tileerror', (event) => failedTiles.push(event.tile.src));
  layer.addTo(map);
  await layer._infoPromise;
  return leafletView(map, layer, layer.maxNativeZoom);
}

// A Leaflet map whose image points are layer points at the zoom native.
function leafletView(map, layer, native) {
  const settled = () => new Promise((drawn) => {
    const check = () => (layer.isLoading() ? setTimeout(check, 50) : requestAnimationFrame(() => drawn()));
    setTimeout(check, 50);
  });
  map.setView(map.unproject([0, 0], native), native);
  return {
    show: (zoom, centre) => {
      map.setView(map.unproject(centre, native), native + Math.log2(zoom), { animate: false });
      return settled();
    },
    toPage: (x, y) => {
      const point = map.latLngToContainerPoint(map.unproject([x, y], native));
      return { x: point.x + box().left, y: point.y + box().top };
    },
  };
}

// The z/y/x pyramid's tile address, size and deepest zoom, from the call that opens its map in Leaflet.html.
async function xyzMap() {
  const call = /showXyz[(]'map', '([^']*)', ([0-9]+), ([0-9]+), ([0-9]+)[)]/.exec(await fetchText(folder + 'Leaflet.html'));
  return { tiles: call[1], width: Number(call[2]), height: Number(call[3]), zoom: Number(call[4]) };
}

// The pyramid's own map script, loaded from its folder.
async function leafletXyz() {
  await new Promise((loaded, failed) => {
    const script = document.createElement('script');
    script.src = folder + 'js/pyratile-xyz.js';
    script.onload = loaded;
    script.onerror = () => failed(new Error(script.src + ' cannot be loaded'));
    document.head.appendChild(script);
  });
  // The tiles at the address the page itself asks for them.
  const { tiles, width, height, zoom } = await xyzMap();
  const { map, layer } = showXyz('view', folder + tiles, width, height, zoom,
    { fadeAnimation: false, zoomAnimation: false, zoomControl: false });
  layer.on('tileerror', (event) => failedTiles.push(event.tile.src));
  return leafletView(map, layer, zoom);
}

// OpenLayers' XYZ source on a grid of the picture's extent, with the picture at the top left; OpenLayers
// stretches a tile's image over the tile, so each edge tile cut to the picture is laid on a tile of 256.
async function openLayersXyz() {
  const { width, height, zoom } = await xyzMap();
  const resolutions = Array.from({ length: zoom + 1 }, (_, z) => 2 ** (zoom - z));
  const tileGrid = new ol.tilegrid.TileGrid({ extent: [0, -height, width, 0], origin: [0, 0], resolutions, tileSize: 256 });
  const tileLoadFunction = (tile, src) => {
    const image = new Image();
    image.onload = () => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 256;
      canvas.getContext('2d').drawImage(image, 0, 0);
      tile.getImage().src = canvas.toDataURL();
    };
    image.onerror = () => failedTiles.push(src);
    image.src = src;
  };
  return openLayers(new ol.source.XYZ({ url: folder + 'tiles/{z}/{y}/{x}.jpg', tileGrid, tileLoadFunction, transition: 0 }),
    width, height);
}

// Mirador on the manifest, in one window without side panels. Once its viewer has drawn, the picture
// fits the viewer's element, centred.
async function miradorView(manifestUrl, width, height) {
  Mirador.viewer({
    id: 'view',
    windows: [{ manifestId: manifestUrl, thumbnailNavigationPosition: 'off' }],
    window: { allowClose: false, allowMaximize: false, allowFullscreen: false, sideBarOpen: false, hideWindowTitle: true },
    workspace: { showZoomControls: false, type: 'mosaic' },
    workspaceControlPanel: { enabled: false },
  });
  const element = await new Promise((found) => {
    const look = () => {
      const canvas = document.querySelector('.openseadragon-canvas');
      if (canvas) found(canvas); else setTimeout(look, 50);
    };
    look();
  });
  return {
    toPage: (x, y) => {
      const area = element.getBoundingClientRect();
      const scale = Math.min(area.width / width, area.height / height);
      return { x: area.left + (area.width - width * scale) / 2 + x * scale, y: area.top + (area.height - height * scale) / 2 + y * scale };
    },
  };
}

async function zoomifyProperties() {
  const element = new DOMParser().parseFromString(await fetchText(folder + 'img/ImageProperties.xml'), 'application/xml').documentElement;
  return { width: Number(element.getAttribute('WIDTH')), height: Number(element.getAttribute('HEIGHT')), tileSize: Number(element.getAttribute('TILESIZE')) };
}

async function open() {
  const image = folder + IMAGE_FOLDER + '/';
  if (client === 'osd-dzi') return openSeadragon(folder + 'ClientBin/GeneratedImages/dzc_output_images/img.xml');
  if (client === 'osd-iiif' || client === 'osd-iiif2') return openSeadragon(image + 'info.json');
  if (client.startsWith('leaflet-iiif')) return leaflet(image + 'info.json');
  if (client === 'leaflet-xyz') return leafletXyz();
  if (client === 'ol-xyz') return openLayersXyz();
  if (client.startsWith('mirador')) {
    const manifest = JSON.parse(await fetchText(image + 'manifest.json'));
    const canvas = manifest.items ? manifest.items[0] : manifest.sequences[0].canvases[0];
    return miradorView(manifest.id || manifest['@id'], canvas.width, canvas.height);
  }
  if (client === 'osd-zoomify') {
    const properties = await zoomifyProperties();
    return openSeadragon({ type: 'zoomifytileservice', tilesUrl: folder + 'img/', ...properties });
  }
  if (client === 'ol-zoomify') {
    const properties = await zoomifyProperties();
    // The source's default tier rule, the Zoomify format's own.
    return openLayers(new ol.source.Zoomify({ url: folder + 'img/', size: [properties.width, properties.height],
      tileSize: properties.tileSize, transition: 0 }), properties.width, properties.height);
  }
  const info = JSON.parse(await fetchText(image + 'info.json'));
  const options = new ol.format.IIIFInfo(info).getTileSourceOptions();
  return openLayers(new ol.source.IIIF({ ...options, transition: 0 }), info.width, info.height);
}
open().then((view) => { window.clientView = view; }, (error) => { window.clientError = error.message; });
</script></body></html>
`;

let workFolder, server, baseUrl, browserContext, freshBrowser;
const notFound = [];

const contentTypes = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.xml': 'application/xml', '.json': 'application/json', '.jpg': 'image/jpeg', '.webp': 'image/webp', '.png': 'image/png' };

const browserArguments = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Runs with a credit line: text with markup in it, and web addresses, which the page links, the credit
// only an address or addresses within a sentence (the punctuation after them is not theirs).
const creditRuns = [
  { viewer: 'zoomify', credit: '\u00A9 <b>Ann</b> & "Bo" <script>window.credited = 1</script>' },
  { viewer: 'panojs', credit: 'https://example.org/rights?a=1&b="2"', links: ['https://example.org/rights?a=1&b="2"'] },
  { viewer: 'deepzoom', credit: 'Photo: Ann Lee (https://example.org/ann?x=1&y=2), CC BY 4.0, see http://example.org/by.',
    links: ['https://example.org/ann?x=1&y=2', 'http://example.org/by'] },
  // The map page, on Leaflet, shows the line above the map.
  { viewer: 'xyz', page: 'Leaflet.html', credit: 'Map: Ann Lee, see https://example.org/maps.', links: ['https://example.org/maps'] },
];

// What goes from a copy of each layout of blocks, so that its page cannot find its picture: the
// descriptors (and their script twins, which pages opened from the disk read), or PanoJS's tiles.
const missingFiles = {
  panojs: ['img'],
  zoomify: ['img/ImageProperties.xml', 'img/ImageProperties.js'],
  deepzoom: ['ClientBin/GeneratedImages/dzc_output.xml', 'ClientBin/GeneratedImages/dzc_output.js'],
  iiif: ['blocks/info.json', 'blocks/info.js'],
  iiif2: ['blocks/info.json', 'blocks/info.js'],
};

before(async () => {
  workFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'pyratile-pages-'));
  // Serving from the start: the IIIF ids of the client pyramids are the server's URLs.
  ({ server, baseUrl } = await serveFolder(workFolder, contentTypes, { notFound }));

  for (const source of sources) {
    const file = path.join(workFolder, `${source.name}.kro`);
    writeKro(file, source);
    for (const layout of layoutsOf(source)) {
      const folder = path.join(workFolder, `${source.name}-${layout.viewer}`);
      execFileSync(cli, [file, '-o', folder, '--viewer', layout.viewer, '-t', String(source.tile), '-q', '95',
        ...(source.title ? ['--title', source.title] : []), ...(source.args || []), ...(source.zip ? ['--zip'] : [])],
      { stdio: 'pipe' });
      if (!source.zip) continue;
      const archive = path.join(folder, `${source.name}.zip`);
      execFileSync('unzip', ['-q', archive, '-d', folder], { stdio: 'pipe' });
      fs.rmSync(archive);
    }
  }
  const blocksFile = path.join(workFolder, 'blocks.kro');
  for (const run of creditRuns) {
    execFileSync(cli, [blocksFile, '-o', path.join(workFolder, `credit-${run.viewer}`), '--viewer', run.viewer,
      '-q', '80', '--credit', run.credit], { stdio: 'pipe' });
  }
  for (const layout of layouts) {
    const folder = path.join(workFolder, `missing-${layout.viewer}`);
    fs.cpSync(path.join(workFolder, `blocks-${layout.viewer}`), folder, { recursive: true });
    for (const file of missingFiles[layout.viewer]) fs.rmSync(path.join(folder, file), { recursive: true });
  }
  const library = path.join(workFolder, 'lib');
  fs.mkdirSync(library);
  const modules = path.join(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'node_modules');
  fs.copyFileSync(path.join(modules, 'openseadragon/build/openseadragon/openseadragon.min.js'), path.join(library, 'openseadragon.min.js'));
  fs.copyFileSync(path.join(modules, 'ol/dist/ol.js'), path.join(library, 'ol.js'));
  for (const file of ['leaflet/dist/leaflet.js', 'leaflet/dist/leaflet.css', 'leaflet-iiif/leaflet-iiif.js', 'mirador/dist/mirador.min.js'])
    fs.copyFileSync(path.join(modules, file), path.join(library, path.basename(file)));
  const clients = path.join(workFolder, 'clients');
  fs.mkdirSync(clients);
  for (const source of clientSources) {
    const file = path.join(workFolder, `${source.name}.kro`);
    writeKro(file, source);
    for (const viewer of new Set(source.clients.map((client) => clientLayout[client]))) {
      const name = `${source.name}-${viewer}`;
      const iiif = viewer.startsWith('iiif') ? ['--iiif-base', baseUrl + name] : [];
      const levels = viewer === 'xyz' ? ['--levels', 'tiles', '-f', 'bilinear'] : [];
      execFileSync(cli, [file, '-o', path.join(workFolder, name), '--viewer', viewer, '-q', '95', ...iiif, ...levels, ...(source.args || [])],
        { stdio: 'pipe' });
      fs.writeFileSync(path.join(clients, `${name}.html`),
        clientPage.replace('FOLDER', `'${name}'`).replace('IMAGE_FOLDER', `'${source.name}'`));
    }
  }

  browserContext = await chromium.launchPersistentContext(path.join(workFolder, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 800, height: 600 },
    args: browserArguments,
  });
  // A machine busy with other tests draws slowly: waits are bounded, but not by the default 30 s.
  browserContext.setDefaultTimeout(kWaitLimit);
  // Another browser, for addresses opened afresh: nothing of the first one's state comes along.
  freshBrowser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: browserArguments });
});

after(async () => {
  await browserContext?.close();
  await freshBrowser?.close();
  server?.close();
  if (workFolder) fs.rmSync(workFolder, { recursive: true, force: true });
});

// Resolves at the first drawing after every image of the viewer has all the tiles its view needs.
function settle(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const viewer = window.pyratileViewer;
    const images = () => Array.from({ length: viewer.world.getItemCount() }, (_, i) => viewer.world.getItemAt(i));
    const drawn = () => {
      if (images().every((image) => image.getFullyLoaded())) {
        viewer.removeHandler('update-viewport', drawn);
        resolve();
      }
    };
    viewer.addHandler('update-viewport', drawn);
    viewer.forceRedraw();
  }));
}

// Screen pixels to an image pixel, centred on an image point; resolves once drawn.
async function viewAt(page, zoom, centre) {
  await page.evaluate(({ zoom, centre }) => {
    const viewer = window.pyratileViewer;
    const image = viewer.world.getItemAt(0);
    viewer.viewport.zoomTo(image.imageToViewportZoom(zoom), null, true);
    viewer.viewport.panTo(image.imageToViewportCoordinates(centre[0], centre[1]), true);
  }, { zoom, centre });
  await settle(page);
}

// The levels of the tiles last drawn, and the full-resolution level.
function drawnLevels(page) {
  return page.evaluate(() => {
    const image = window.pyratileViewer.world.getItemAt(0);
    return [[...new Set(image.getTilesToDraw().map((drawn) => drawn.tile.level))], image.source.maxLevel];
  });
}

// Where each block lies on the page, clipped to the viewer with a margin. The page maps image points
// through window.clientView, or else through our own pages' viewer.
function blocksOnScreen(page, blocks) {
  return page.evaluate((blocks) => {
    const viewer = window.pyratileViewer;
    const box = (window.clientView ? document.getElementById('view') : viewer.element).getBoundingClientRect();
    const toPage = window.clientView ? window.clientView.toPage : (x, y) => {
      const image = viewer.world.getItemAt(0);
      const point = viewer.viewport.viewportToViewerElementCoordinates(image.imageToViewportCoordinates(x, y, true));
      return { x: point.x + box.left, y: point.y + box.top };
    };
    const margin = 6;
    return blocks.map((block) => {
      const a = toPage(block.x0, block.y0), b = toPage(block.x1, block.y1);
      return {
        ...block,
        left: Math.max(a.x, box.left + margin), top: Math.max(a.y, box.top + margin),
        right: Math.min(b.x, box.right - margin), bottom: Math.min(b.y, box.bottom - margin),
      };
    });
  }, blocks);
}

// Compares the centre of every block that covers at least 12 x 12 screen pixels; returns how many.
async function checkColours(page, blocks, what) {
  const screenshot = decodePng(await page.screenshot());
  let checked = 0;
  for (const block of await blocksOnScreen(page, blocks)) {
    if (block.right - block.left < 12 || block.bottom - block.top < 12) continue;
    const x = Math.round((block.left + block.right) / 2), y = Math.round((block.top + block.bottom) / 2);
    const seen = screenshot.at(x, y);
    const off = Math.max(...seen.map((value, i) => Math.abs(value - block.colour[i])));
    assert.ok(off <= 24, `${what}: block ${block.x0},${block.y0} shows ${seen} at (${x}, ${y}), not ${block.colour}`);
    checked++;
  }
  return checked;
}

// Draws the level edgeLevel halvings below full resolution, and no finer one, at sixteen screen pixels
// to its pixel on the bottom right corner. Where the level's last column and row are drawn, the screen
// must show them as the edge tile holds them (its image read back in the page), not the pixels next to
// them: a page that takes a tile for a pixel smaller than it is cuts its last one off and stretches the
// rest over its place.
async function checkEdgeLevel(page, source, edgeLevel) {
  const halvings = 2 ** edgeLevel, zoom = 16 / halvings;
  // Levels whose pixels take fewer than 12 screen pixels are left out, down to the one asked for, which
  // OpenSeadragon would otherwise draw over with the level it always keeps loaded when that is finer.
  await page.evaluate((edgeLevel) => {
    const image = window.pyratileViewer.world.getItemAt(0);
    image.minPixelRatio = 12;
    image.savedCutOffLevel = Math.min(image.savedCutOffLevel, image.source.maxLevel - edgeLevel);
  }, edgeLevel);
  await viewAt(page, zoom, [source.width - 150 / zoom, source.height - 100 / zoom]);
  const [levels, fullLevel] = await drawnLevels(page);
  assert.equal(Math.max(...levels), fullLevel - edgeLevel, `the edge view draws levels ${levels} of ${fullLevel}`);
  const seen = await page.evaluate(async ({ halvings, inside, tile }) => {
    const viewer = window.pyratileViewer, image = viewer.world.getItemAt(0), box = viewer.element.getBoundingClientRect();
    const size = image.source.dimensions, span = tile * halvings;
    const level = image.source.maxLevel - Math.log2(halvings);
    const drawn = image.getTilesToDraw().map((entry) => entry.tile).filter((candidate) => candidate.level === level);
    const difference = (a, b) => Math.max(...a.map((value, channel) => Math.abs(value - b[channel])));
    // At the right edge across from a block's inside, then at the bottom one.
    return Promise.all([true, false].map(async (alongX) => {
      const x = alongX ? size.x - 0.5 : inside[0], y = alongX ? inside[1] : size.y - 0.5;
      const found = drawn.find((candidate) => Math.floor(x / span) === candidate.x && Math.floor(y / span) === candidate.y);
      const picture = new Image();
      picture.src = found.getUrl();
      await picture.decode();
      const canvas = document.createElement('canvas');
      canvas.width = picture.naturalWidth;
      canvas.height = picture.naturalHeight;
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.drawImage(picture, 0, 0);
      // The tile covers its share of the full resolution, cut at the image's edges, with all its pixels.
      const left = found.x * span, top = found.y * span;
      const width = Math.min(size.x, left + span) - left, height = Math.min(size.y, top + span) - top;
      const column = Math.floor((x - left) / width * canvas.width), row = Math.floor((y - top) / height * canvas.height);
      const pixel = (index) => [...context.getImageData(alongX ? index : column, alongX ? row : index, 1, 1).data.slice(0, 3)];
      // From the edge inwards, the first pixel unlike the one inside it: drawn one pixel off, it shows that one.
      let index = (alongX ? canvas.width : canvas.height) - 1;
      while (index > 0 && difference(pixel(index), pixel(index - 1)) <= 48) index--;
      const centre = alongX ? [left + (index + 0.5) / canvas.width * width, y] : [x, top + (index + 0.5) / canvas.height * height];
      const point = viewer.viewport.viewportToViewerElementCoordinates(image.imageToViewportCoordinates(...centre, true));
      return {
        screen: [Math.round(point.x + box.left), Math.round(point.y + box.top)],
        tile: pixel(index), index, centre, url: found.getUrl(),
      };
    }));
  }, { halvings, inside: source.edgeInside, tile: source.tile });
  const screenshot = decodePng(await page.screenshot());
  // A tile one pixel across has no neighbour to show instead, but its colour must still be right.
  assert.ok(seen.some((point) => point.index > 0), `no pixel near the edges to tell from its neighbour: ${JSON.stringify(seen)}`);
  for (const point of seen) {
    const where = `(${point.centre}), pixel ${point.index} of ${point.url}`;
    const shown = screenshot.at(...point.screen);
    const off = Math.max(...shown.map((value, channel) => Math.abs(value - point.tile[channel])));
    assert.ok(off <= 24, `level ${edgeLevel} below full resolution shows ${shown} at ${where}, not ${point.tile}`);
  }
}

// What a page may ask for besides its tiles: the page, its three scripts and styles, and the
// descriptors (their script twins from the disk).
const pageFiles = /^(PanoJS|OpenZoom|DeepZoom|IIIF)\.html$|^js\/(openseadragon\.min\.js|pyratile-viewer\.(js|css)|pyratile-credit\.js)$/;
const descriptorFiles = /^img\/ImageProperties\.(xml|js)$|^ClientBin\/GeneratedImages\/(dzc_output|dzc_output_images\/img)\.(xml|js)$|^[^/]+\/info\.(json|js)$/;
const tileFiles = /^(img\/.*|ClientBin\/GeneratedImages\/dzc_output_images\/img_files\/.*|[^/]+\/[^/]+\/[^/]+\/0\/default)\.(jpg|webp)$/;

// Records the page's requests as paths inside its output folder.
function recordRequests(page, folderUrl) {
  const requests = [];
  page.on('request', (request) => requests.push(decodeURIComponent(request.url()).replace(decodeURIComponent(folderUrl), '')));
  return requests;
}

function checkRequests(requests) {
  assert.ok(requests.some((request) => tileFiles.test(request)), `no tile among the requests ${requests}`);
  const needless = requests.filter((request) => !pageFiles.test(request) && !descriptorFiles.test(request) && !tileFiles.test(request));
  assert.deepEqual(needless, [], 'requests for what the picture does not need');
  const files = requests.filter((request) => !tileFiles.test(request));
  assert.deepEqual(files, [...new Set(files)], 'a file asked for twice');
}

// The caption names the picture as the tab does, lies over the viewer, and the navigator and the
// buttons are on screen; the buttons are large enough for a thumb.
async function checkChrome(page, name) {
  assert.equal(await page.title(), name);
  const chrome = await page.evaluate(() => {
    const viewer = window.pyratileViewer;
    const box = (element) => element && element.getBoundingClientRect().toJSON();
    return {
      viewer: box(viewer.element),
      caption: box(document.querySelector('.pyratile-caption')),
      captionText: document.querySelector('.pyratile-caption')?.textContent,
      navigator: box(viewer.navigator?.element),
      navigatorImages: viewer.navigator?.world.getItemCount(),
      buttons: [...document.querySelectorAll('.pyratile-button')].map((button) => ({ label: button.title, ...box(button) })),
    };
  });
  const inside = (inner, what) => assert.ok(inner && inner.width > 0 && inner.height > 0 && inner.left >= chrome.viewer.left &&
    inner.top >= chrome.viewer.top && inner.right <= chrome.viewer.right && inner.bottom <= chrome.viewer.bottom,
  `${what} ${JSON.stringify(inner)} is not on the viewer ${JSON.stringify(chrome.viewer)}`);
  assert.equal(chrome.captionText, name);
  inside(chrome.caption, 'caption');
  inside(chrome.navigator, 'navigator');
  assert.equal(chrome.navigatorImages, 1);
  assert.deepEqual(chrome.buttons.map((button) => button.label), ['Zoom in', 'Zoom out', 'Whole picture', 'Full screen']);
  for (const button of chrome.buttons) {
    inside(button, button.label);
    assert.ok(button.width >= 44 && button.height >= 44, `${button.label} is ${button.width} x ${button.height}`);
  }
}

for (const source of sources) {
  for (const layout of layoutsOf(source)) {
    for (const origin of source.origins || ['disk', 'http']) {
      test(`${layout.viewer}: ${layout.page} of ${source.name} (${source.width} x ${source.height}) from the ${origin}`, async () => {
        const folder = `${source.name}-${layout.viewer}`;
        const url = origin === 'disk'
          ? pathToFileURL(path.join(workFolder, folder, layout.page)).href
          : `${baseUrl}${folder}/${layout.page}`;
        const page = await browserContext.newPage();
        const requests = recordRequests(page, url.slice(0, url.lastIndexOf('/') + 1));
        const problems = [];
        page.on('pageerror', (error) => problems.push(error.message));
        page.on('console', (message) => {
          if (message.type() === 'error' || message.type() === 'warning') problems.push(message.text());
        });
        try {
          await page.goto(url);
          await page.waitForFunction(() => window.pyratileViewer && window.pyratileViewer.world.getItemCount() > 0);
          await checkChrome(page, source.title || source.name);
          // The buttons lie over the image; the colours under them are what counts here.
          await page.evaluate(() => {
            const viewer = window.pyratileViewer;
            window.failedTiles = [];
            viewer.addHandler('tile-load-failed', (event) => window.failedTiles.push(event.tile.getUrl()));
            for (const control of [...viewer.controls]) viewer.removeControl(control.element);
          });
          const blocks = blocksOf(source);

          // At most a quarter of the image's size, all in view, drawn from the levels below full resolution.
          const scale = Math.min(0.25, 400 / Math.max(source.width, source.height));
          await viewAt(page, scale, [source.width / 2, source.height / 2]);
          const zoomedOut = await checkColours(page, blocks, 'zoomed out');
          const large = blocks.filter((block) => Math.min(block.x1 - block.x0, block.y1 - block.y0) * scale >= 16);
          assert.ok(zoomedOut >= large.length, `only ${zoomedOut} of ${large.length} blocks in the zoomed-out view`);
          const [outLevels, fullLevel] = await drawnLevels(page);
          assert.ok(outLevels.length && outLevels.every((level) => level < fullLevel), `zoomed out draws levels ${outLevels} of ${fullLevel}`);

          // Four screen pixels to an image pixel (sixteen for a one-pixel column), on an edge tile.
          const zoom = source.xs.some((x, i) => i && x - source.xs[i - 1] === 1) ? 16 : 4;
          await viewAt(page, zoom, source.focus);
          const zoomedIn = await checkColours(page, blocks, 'zoomed in');
          assert.ok(zoomedIn >= 2, `only ${zoomedIn} blocks in the zoomed-in view`);
          const [inLevels] = await drawnLevels(page);
          assert.ok(inLevels.includes(fullLevel), `zoomed in draws levels ${inLevels} of ${fullLevel}`);
          const edgeLevel = source.edgeLevels?.[layout.viewer];
          if (edgeLevel) await checkEdgeLevel(page, source, edgeLevel);
          assert.deepEqual(await page.evaluate(() => window.failedTiles), []);
          assert.deepEqual(problems, []);
          checkRequests(requests);
        } finally {
          await page.close();
        }
      });
    }
  }
}

for (const source of clientSources) {
  for (const client of source.clients) {
    test(`${client} loads ${source.name} (${source.width} x ${source.height}) over HTTP`, async () => {
      const page = await browserContext.newPage();
      // A smaller window than our own pages get: fewer tiles to wait for, the same edges.
      await page.setViewportSize({ width: 480, height: 360 });
      const problems = [];
      page.on('pageerror', (error) => problems.push(error.message));
      page.on('console', (message) => {
        // Mirador 4's own complaint about the React it bundles says nothing about the pyramid.
        if (message.type() === 'error' && !message.text().startsWith('Accessing element.ref was removed in React 19'))
          problems.push(message.text());
      });
      notFound.length = 0;
      const requests = followRequests(page);
      try {
        await page.goto(`${baseUrl}clients/${source.name}-${clientLayout[client]}.html?client=${client}`);
        await page.waitForFunction(() => window.clientView || window.clientError);
        assert.equal(await page.evaluate(() => window.clientError), undefined);
        const blocks = blocksOf(source);
        if (client.startsWith('mirador')) {
          // The whole picture as Mirador opens it, once nothing is loading any more.
          await requests.quiet();
          const shown = await checkColours(page, blocks, 'opened');
          // A picture a few pixels wide has no block large enough on screen to look at.
          assert.ok(shown >= 1 || Math.min(source.width, source.height) < 12, `no block in Mirador's view`);
          assert.deepEqual(notFound, []);
          assert.deepEqual(problems, []);
          return;
        }

        const scale = Math.min(0.25, 300 / Math.max(source.width, source.height));
        await page.evaluate(({ scale, centre }) => window.clientView.show(scale, centre), { scale, centre: [source.width / 2, source.height / 2] });
        const zoomedOut = await checkColours(page, blocks, 'zoomed out');
        const large = blocks.filter((block) => Math.min(block.x1 - block.x0, block.y1 - block.y0) * scale >= 16);
        assert.ok(zoomedOut >= large.length, `only ${zoomedOut} of ${large.length} blocks in the zoomed-out view`);

        // Sixteen screen pixels to an image pixel on the edge tiles, where a column or row may be one pixel.
        await page.evaluate(({ centre }) => window.clientView.show(16, centre), { centre: source.focus });
        const zoomedIn = await checkColours(page, blocks, 'zoomed in');
        assert.ok(zoomedIn >= 2, `only ${zoomedIn} blocks in the zoomed-in view`);

        assert.deepEqual(await page.evaluate(() => window.failedTiles), []);
        assert.deepEqual(notFound, []);
        assert.deepEqual(problems, []);
      } finally {
        await page.close();
      }
    });
  }
}

// Follows the page's requests from now on; quiet() resolves once none has been open for half a second.
function followRequests(page) {
  let open = 0, last = Date.now();
  const change = (step) => () => { open += step; last = Date.now(); };
  page.on('request', change(1));
  page.on('requestfinished', change(-1));
  page.on('requestfailed', change(-1));
  return {
    quiet: async () => {
      while (open > 0 || Date.now() - last < 500) await page.waitForTimeout(100);
    },
  };
}

// On a phone held upright, a picture wider than tall fills the screen's height, with a hint to turn
// the phone; a picture taller than wide is shown whole. The page's chrome fits the small screen.
test('pages on a 390 x 844 phone', async () => {
  const phone = await chromium.launchPersistentContext(path.join(workFolder, 'phone-profile'), {
    executablePath: '/usr/bin/chromium', headless: true, viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  phone.setDefaultTimeout(kWaitLimit);
  try {
    for (const source of sources.filter((source) => ['blocks', 'narrow'].includes(source.name))) {
      for (const layout of layoutsOf(source)) {
        const page = await phone.newPage();
        try {
          await page.goto(pathToFileURL(path.join(workFolder, `${source.name}-${layout.viewer}`, layout.page)).href);
          await page.waitForFunction(() => window.pyratileViewer && window.pyratileViewer.world.getItemCount() > 0);
          await settle(page);
          await checkChrome(page, source.name);
          const shown = await page.evaluate(() => {
            const viewer = window.pyratileViewer;
            const image = viewer.world.getItemAt(0).getBounds();
            const topLeft = viewer.viewport.viewportToViewerElementCoordinates(image.getTopLeft());
            const bottomRight = viewer.viewport.viewportToViewerElementCoordinates(image.getBottomRight());
            const hint = document.querySelector('.pyratile-hint');
            return {
              image: { left: topLeft.x, top: topLeft.y, right: bottomRight.x, bottom: bottomRight.y },
              viewer: { width: viewer.element.clientWidth, height: viewer.element.clientHeight },
              hint: Boolean(hint && !hint.hidden && hint.getBoundingClientRect().width > 0),
            };
          });
          const what = `${layout.page} of ${source.name}: ${JSON.stringify(shown)}`;
          assert.deepEqual(shown.viewer, { width: 390, height: 844 }, what);
          if (source.width > source.height) {
            assert.ok(shown.image.top <= 1 && shown.image.bottom >= 843, `the height is not filled: ${what}`);
            assert.ok(shown.hint, `no hint to turn the phone: ${what}`);
          } else {
            assert.ok(shown.image.top >= -1 && shown.image.bottom <= 845 && shown.image.left >= -1 && shown.image.right <= 391,
              `not shown whole: ${what}`);
            assert.ok(shown.image.bottom - shown.image.top >= 843, `the height is not used: ${what}`);
            assert.ok(!shown.hint, `a hint without need: ${what}`);
          }
        } finally {
          await page.close();
        }
      }
    }
  } finally {
    await phone.close();
  }
});

// ---- Sharing, loading, describing, failing -------------------------------------------------------

const pageUrl = (folder, layout) => `${baseUrl}${folder}/${layout.page}`;
const diskUrl = (folder, layout) => pathToFileURL(path.join(workFolder, folder, layout.page)).href;

async function openViewerPage(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.pyratileViewer && window.pyratileViewer.world.getItemCount() > 0);
  await settle(page);
}

// The centre in image pixels and the zoom in screen pixels per image pixel, and the home view's zoom.
function viewOf(page) {
  return page.evaluate(() => {
    const viewer = window.pyratileViewer;
    const image = viewer.world.getItemAt(0);
    const centre = image.viewportToImageCoordinates(viewer.viewport.getCenter(true));
    return { x: centre.x, y: centre.y, zoom: image.viewportToImageZoom(viewer.viewport.getZoom(true)),
      homeZoom: image.viewportToImageZoom(viewer.viewport.getHomeZoom()) };
  });
}

for (const layout of layouts) {
  for (const origin of layout.viewer === 'panojs' ? ['http', 'disk'] : ['http']) {
    test(`${layout.viewer}: a zoomed view's address opens the same view in a fresh browser (${origin})`, async () => {
      const url = (origin === 'http' ? pageUrl : diskUrl)(`blocks-${layout.viewer}`, layout);
      const page = await browserContext.newPage();
      let shared;
      try {
        await openViewerPage(page, url);
        assert.equal(new URL(page.url()).hash, '', 'the whole picture has no fragment');
        await viewAt(page, 4, [520, 330]);
        await page.waitForFunction(() => /zoom=/.test(window.location.hash));
        shared = { url: page.url(), view: await viewOf(page) };
        assert.ok(shared.view.zoom > 2 * shared.view.homeZoom, `not zoomed in: ${JSON.stringify(shared.view)}`);

        // Back to the whole picture: the fragment goes.
        await page.evaluate(() => window.pyratileViewer.viewport.goHome(true));
        await page.waitForFunction(() => window.location.hash === '');
      } finally {
        await page.close();
      }

      const context = await freshBrowser.newContext({ viewport: { width: 800, height: 600 } });
      context.setDefaultTimeout(kWaitLimit);
      try {
        const fresh = await context.newPage();
        await openViewerPage(fresh, shared.url);
        const view = await viewOf(fresh);
        const what = `${shared.url}: ${JSON.stringify(view)} after ${JSON.stringify(shared.view)}`;
        assert.ok(Math.abs(view.zoom / shared.view.zoom - 1) < 1e-3, `another zoom: ${what}`);
        assert.ok(Math.hypot(view.x - shared.view.x, view.y - shared.view.y) * view.zoom < 0.5, `another centre: ${what}`);
        // A fragment typed into the address moves the view there.
        await fresh.evaluate(() => { window.location.hash = '#x=100&y=80&zoom=2'; });
        await fresh.waitForFunction(() => {
          const viewer = window.pyratileViewer;
          const image = viewer.world.getItemAt(0);
          return Math.abs(image.viewportToImageZoom(viewer.viewport.getZoom(true)) - 2) < 1e-6;
        });
        const typed = await viewOf(fresh);
        assert.ok(Math.hypot(typed.x - 100, typed.y - 80) < 0.01, `typed fragment: ${JSON.stringify(typed)}`);
      } finally {
        await context.close();
      }
    });
  }
}

// The indicator shows while the scripts, and then the tiles, are on their way, and goes when the first
// tiles are drawn.
for (const layout of layouts) {
  test(`${layout.viewer}: a loading indicator shows until the first tiles do`, async () => {
    const page = await browserContext.newPage();
    const holds = { script: null, tiles: null };
    const hold = (name) => new Promise((resolve) => { holds[name] = resolve; });
    const scriptHeld = hold('script'), tilesHeld = hold('tiles');
    await page.route(/openseadragon\.min\.js$/, async (route) => { await scriptHeld; await route.continue(); });
    await page.route(/\.jpg$/, async (route) => { await tilesHeld; await route.continue(); });
    const indicator = page.locator('.pyratile-loading');
    try {
      await page.goto(pageUrl(`blocks-${layout.viewer}`, layout), { waitUntil: 'commit' });
      await indicator.waitFor({ state: 'visible' });
      assert.equal(await indicator.getAttribute('role'), 'status');
      assert.match(await indicator.textContent(), /Loading/);

      holds.script();
      await page.waitForFunction(() => window.pyratileViewer && window.pyratileViewer.world.getItemCount() > 0);
      await page.waitForTimeout(300);
      assert.ok(await indicator.isVisible(), 'the indicator went before any tile came');

      holds.tiles();
      await indicator.waitFor({ state: 'detached' });
      assert.ok(await page.evaluate(() => window.pyratileViewer.world.getItemAt(0).getTilesToDraw().length > 0));
    } finally {
      holds.script();
      holds.tiles();
      await page.close();
    }
  });
}

// Checks the link-preview image: a JPEG, at most one tile, of the whole picture's shape.
async function checkPreview(page, source, tile) {
  const preview = await page.evaluate(async () => {
    const url = document.querySelector('meta[property="og:image"]')?.content;
    if (!url) return null;
    const image = new Image();
    image.src = url;
    await image.decode();
    const response = await fetch(url);
    return { url, type: response.headers.get('content-type'), width: image.naturalWidth, height: image.naturalHeight };
  });
  assert.ok(preview, 'no og:image');
  assert.equal(preview.type, 'image/jpeg', preview.url);
  assert.ok(preview.width <= tile && preview.height <= tile, `preview ${JSON.stringify(preview)}`);
  assert.ok(Math.abs(preview.width / preview.height - source.width / source.height) < 0.05, `preview ${JSON.stringify(preview)}`);
}

// lang, the description and Open Graph tags with the title and a preview, and a labelled picture that
// the keyboard reaches.
for (const layout of layouts) {
  test(`${layout.viewer}: the page describes the picture and the keyboard reaches it`, async () => {
    const source = sources.find((candidate) => candidate.name === 'thin-edge');
    const page = await browserContext.newPage();
    try {
      await openViewerPage(page, pageUrl(`thin-edge-${layout.viewer}`, layout));
      const details = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        description: document.querySelector('meta[name="description"]')?.content,
        title: document.querySelector('meta[property="og:title"]')?.content,
        credit: document.querySelector('.pyratile-credit'),
      }));
      assert.equal(details.lang, 'en');
      assert.equal(details.title, source.title);
      assert.equal(details.description, `${source.title}: a zoomable picture of 513 \u00D7 300 pixels.`);
      assert.equal(details.credit, null);
      await checkPreview(page, source, layout.viewer === 'panojs' ? source.tile : 256);

      const canvas = await page.evaluate(() => {
        const element = window.pyratileViewer.canvas;
        return { tabIndex: element.tabIndex, role: element.getAttribute('role'), label: element.getAttribute('aria-label') };
      });
      assert.equal(canvas.tabIndex, 0);
      assert.equal(canvas.role, 'application');
      assert.ok(canvas.label.startsWith(`${source.title}: `), canvas.label);
      let focused = false;
      for (let i = 0; i < 10 && !focused; i++) {
        await page.keyboard.press('Tab');
        focused = await page.evaluate(() => document.activeElement === window.pyratileViewer.canvas);
      }
      assert.ok(focused, 'Tab never reaches the picture');
      // The keys work on the focused picture: 0 shows it whole again.
      await viewAt(page, 4, source.focus);
      await page.keyboard.press('0');
      await page.waitForFunction(() => {
        const viewport = window.pyratileViewer.viewport;
        return Math.abs(viewport.getZoom(true) / viewport.getHomeZoom() - 1) < 1e-3;
      });
    } finally {
      await page.close();
    }
  });
}

test('the credit line shows its text as text, and a web address as a link', async () => {
  for (const run of creditRuns) {
    const layout = layouts.find((candidate) => candidate.viewer === run.viewer) || { viewer: run.viewer, page: run.page };
    const page = await browserContext.newPage();
    try {
      if (run.page) {
        await page.goto(pageUrl(`credit-${run.viewer}`, layout));
      } else {
        await openViewerPage(page, pageUrl(`credit-${run.viewer}`, layout));
      }
      const credit = await page.evaluate(() => {
        const element = document.querySelector('.pyratile-credit');
        const box = element.getBoundingClientRect();
        const links = [...element.querySelectorAll('a')];
        return {
          text: element.textContent, elements: [...element.querySelectorAll('*')].map((child) => child.localName),
          hrefs: links.map((link) => link.getAttribute('href')), texts: links.map((link) => link.textContent),
          onViewer: window.pyratileViewer ? window.pyratileViewer.element.contains(element) : null,
          box: { left: box.left, bottom: box.bottom, width: box.width, height: box.height },
          credited: window.credited,
        };
      });
      assert.equal(credit.text, run.credit);
      assert.equal(credit.credited, undefined, 'markup in the credit ran');
      const links = run.links || [];
      assert.deepEqual(credit.elements, links.map(() => 'a'));
      assert.deepEqual(credit.hrefs, links);
      assert.deepEqual(credit.texts, links);
      if (!run.page)
        assert.ok(credit.onViewer && credit.box.width > 0 && credit.box.height > 0 && credit.box.left < 100 &&
          credit.box.bottom > 500 && credit.box.bottom <= 600, `credit at ${JSON.stringify(credit.box)}`);
    } finally {
      await page.close();
    }
  }
});

// A page whose descriptor (or, for PanoJS, whose tiles) cannot be found says so in a styled box,
// with the picture's name and the file it missed, and the loading indicator goes.
for (const layout of layouts) {
  for (const origin of ['http', 'disk']) {
    test(`${layout.viewer}: a page without its files says so (${origin})`, async () => {
      const page = await browserContext.newPage();
      try {
        await page.goto((origin === 'http' ? pageUrl : diskUrl)(`missing-${layout.viewer}`, layout));
        const message = page.locator('.pyratile-message');
        await message.waitFor({ state: 'visible' });
        const shown = await page.evaluate(() => {
          const element = document.querySelector('.pyratile-message');
          const style = getComputedStyle(element);
          const box = element.getBoundingClientRect();
          return {
            heading: element.querySelector('h2')?.textContent, text: element.textContent, role: element.getAttribute('role'),
            background: style.backgroundColor, inView: box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight,
            loading: Boolean(document.querySelector('.pyratile-loading')),
          };
        });
        assert.equal(shown.heading, '\u201Cblocks\u201D cannot be shown');
        assert.equal(shown.role, 'alert');
        assert.match(shown.text, /upload or copy the whole output folder/);
        const missed = layout.viewer === 'panojs' ? /img\/blocks_\d{5}_\d{5}_\d{5}\.jpg/
          : new RegExp(missingFiles[layout.viewer][origin === 'http' ? 0 : 1].replace(/[.]/g, '\\.'));
        assert.match(shown.text, missed);
        assert.ok(shown.inView, 'the message is not on screen');
        assert.notEqual(shown.background, 'rgba(0, 0, 0, 0)', 'the message has no box');
        assert.equal(shown.loading, false, 'the loading indicator stays');
      } finally {
        await page.close();
      }
    });
  }
}

// The README's way into an existing page: a frame, opened on a detail by its fragment.
test('a page framed in another opens on the view its address gives', async () => {
  fs.writeFileSync(path.join(workFolder, 'embed.html'), `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><link rel="icon" href="data:,"><title>Host</title></head><body>
<h1>Our harbour</h1>
<iframe src="blocks-panojs/PanoJS.html#x=100&amp;y=80&amp;zoom=2" title="Harbour at dusk, a zoomable picture"
        style="width: 100%; height: 70vh; border: 0" allow="fullscreen" loading="lazy"></iframe>
</body></html>
`);
  const page = await browserContext.newPage();
  try {
    await page.goto(`${baseUrl}embed.html`);
    const frame = await (await page.waitForSelector('iframe')).contentFrame();
    await frame.waitForFunction(() => window.pyratileViewer && window.pyratileViewer.world.getItemCount() > 0);
    await frame.waitForFunction(() => !document.querySelector('.pyratile-loading'));
    const view = await viewOf(frame);
    assert.ok(Math.abs(view.zoom - 2) < 1e-6 && Math.hypot(view.x - 100, view.y - 80) < 0.01, JSON.stringify(view));
    const size = await frame.evaluate(() => ({ width: innerWidth, height: innerHeight }));
    assert.ok(size.width >= 700 && size.height >= 380, `the frame is ${JSON.stringify(size)}`);
  } finally {
    await page.close();
  }
});
