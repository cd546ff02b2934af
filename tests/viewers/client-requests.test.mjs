// Every request a client may form from a pyramid's descriptor alone must name a file, and that file
// must be a JPEG of the size the request asks for. The requests are derived here from the published
// rules, not from the tiler's own naming:
// - IIIF Image API 3.0 and 2.1 at level 0, from info.json: each tile of each scale factor by its
//   region and size ("full" where the tile is the whole image, and "0,0,W,H" too, which some clients
//   ask instead), each listed size ("w,h" in 3.0; "w," and "w,h" in 2.1), the whole image ("max" in
//   3.0, "full" in 2.1 unless maxWidth keeps it smaller), and in 2.1 the canonical "full" for an
//   unscaled tile as wide as the image;
//   With --format webp, each of those is a JPEG as level 0 requires, and a WebP of the same size beside it;
// - Zoomify, from ImageProperties.xml: the tiers as the format counts them (the span of a tile
//   doubles until one tile holds the image), their tiles numbered into TileGroup folders of 256, and
//   NUMTILES their sum.
//
// PYRATILE_CLI names the command-line program.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { kroHeader } from './images.mjs';

const cli = process.env.PYRATILE_CLI;
assert.ok(cli && fs.existsSync(cli), 'PYRATILE_CLI must name pyratile-cli');

const sizes = [[1, 1], [1, 300], [513, 300], [1025, 1027], [4097, 2049], [10000, 123]];
const tileSizes = [256, 512];
// A picture far higher than wide, whose last tile 2.1 asks for by the same "1," from several levels.
const narrow = [3, 100000];
const iiifSizes = [...sizes, narrow];
// Manifests need absolute ids.
const base = 'https://example.org/set';

let workFolder;

before(() => {
  workFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'pyratile-requests-'));
});

after(() => {
  if (workFolder) fs.rmSync(workFolder, { recursive: true, force: true });
});

// A grey KRO source.
function source(width, height) {
  const file = path.join(workFolder, `s${width}x${height}.kro`);
  if (fs.existsSync(file)) return file;
  fs.writeFileSync(file, Buffer.concat([kroHeader(width, height), Buffer.alloc(width * height * 4, 128)]));
  return file;
}

function tile(file, output, viewer, tileSize, ...more) {
  execFileSync(cli, [file, '-o', output, '--viewer', viewer, '-t', String(tileSize), '-q', '60', ...more], { stdio: 'pipe' });
}

// Width and height from a JPEG's start-of-frame segment.
function jpegSize(file) {
  const bytes = fs.readFileSync(file);
  assert.ok(bytes[0] === 0xff && bytes[1] === 0xd8, `${file} is not a JPEG`);
  for (let at = 2; at + 9 < bytes.length;) {
    const marker = bytes[at + 1];
    if (marker >= 0xc0 && marker <= 0xc2) return [bytes.readUInt16BE(at + 7), bytes.readUInt16BE(at + 5)];
    at += 2 + bytes.readUInt16BE(at + 2);
  }
  assert.fail(`${file} has no frame header`);
}

// Width and height from a WebP's VP8, VP8L or VP8X chunk.
function webpSize(file) {
  const bytes = fs.readFileSync(file);
  assert.ok(bytes.toString('latin1', 0, 4) === 'RIFF' && bytes.toString('latin1', 8, 12) === 'WEBP', `${file} is not a WebP`);
  const chunk = bytes.toString('latin1', 12, 16);
  if (chunk === 'VP8X') return [bytes.readUIntLE(24, 3) + 1, bytes.readUIntLE(27, 3) + 1];
  if (chunk === 'VP8 ') return [bytes.readUInt16LE(26) & 0x3fff, bytes.readUInt16LE(28) & 0x3fff];
  assert.equal(chunk, 'VP8L', `${file}: unknown chunk ${chunk}`);
  const bits = bytes.readUInt32LE(21);
  return [(bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1];
}

function expectPicture(root, request, width, heights, problems) {
  const file = path.join(root, ...request.split('/'));
  if (!fs.existsSync(file)) {
    problems.push(`${request}: missing`);
    return;
  }
  const [w, h] = request.endsWith('.webp') ? webpSize(file) : jpegSize(file);
  if (w !== width || !heights.includes(h)) problems.push(`${request}: ${w} x ${h}, asked for ${width} x ${heights.join(' or ')}`);
}

// The requests a level-0 client forms from info.json, each with the size of the picture it asks for.
function iiifRequests(info) {
  const v3 = info.type === 'ImageService3';
  const { width: W, height: H } = info;
  const limits = v3 ? info : (info.profile[1] || {});
  // Each request with its width and the heights it may have. "w," keeps the region's aspect ratio, so
  // that a tile a pixel or two wide may be as high as its region, or as high as the scale makes it:
  // where two tiles ask the same, one file answers both.
  const requests = new Map();
  const add = (region, size, w, heights) => {
    const request = `${region}/${size}/0/default.jpg`;
    const earlier = requests.get(request);
    const shared = earlier ? heights.filter((h) => earlier[1].includes(h)) : heights;
    assert.ok(!earlier || (earlier[0] === w && shared.length), `${request} asks for ${earlier} and for ${w},${heights}`);
    requests.set(request, [w, shared]);
  };
  const sizeForms = (w, h) => (v3 ? [`${w},${h}`] : [`${w},`, `${w},${h}`]);
  for (const tiles of info.tiles) {
    const tw = tiles.width, th = tiles.height || tiles.width;
    for (const s of tiles.scaleFactors) {
      for (let y = 0; y < H; y += th * s) {
        for (let x = 0; x < W; x += tw * s) {
          const rw = Math.min(tw * s, W - x), rh = Math.min(th * s, H - y);
          const w = Math.ceil(rw / s), h = Math.ceil(rh / s);
          const whole = rw === W && rh === H;
          // The canonical region ("full" for the whole image), and the explicit one too.
          const canonical = whole ? 'full' : `${x},${y},${rw},${rh}`;
          const heights = v3 ? [h] : [...new Set([h, Math.round(rh * w / rw)])];
          for (const region of new Set([canonical, `${x},${y},${rw},${rh}`])) add(region, v3 ? `${w},${h}` : `${w},`, w, heights);
          // 2.1's canonical size of an unscaled region as wide as the image.
          if (!v3 && s === 1 && rw === W) add(canonical, 'full', w, [h]);
        }
      }
    }
  }
  for (const { width: w, height: h } of info.sizes) for (const size of sizeForms(w, h)) add('full', size, w, [h]);
  // The whole image: at most maxWidth x maxHeight (maxHeight defaults to maxWidth), never upscaled.
  const maxWidth = limits.maxWidth || W, maxHeight = limits.maxHeight || limits.maxWidth || H;
  const scale = Math.min(1, maxWidth / W, maxHeight / H);
  // A side scaled below one pixel is one pixel wide.
  if (v3) add('full', 'max', Math.max(1, Math.round(W * scale)), [Math.max(1, Math.round(H * scale))]);
  else if (scale === 1) add('full', 'full', W, [H]);
  return requests;
}

// Tiles a source as IIIF and checks every request info.json allows, in each format the service holds.
function checkIiif(version, tileSize, width, height, format) {
  const output = path.join(workFolder, `${version}-${format}-${tileSize}-${width}x${height}`);
  tile(source(width, height), output, version, tileSize, '--format', format, '--iiif-base', base);
  const root = path.join(output, `s${width}x${height}`);
  const info = JSON.parse(fs.readFileSync(path.join(root, 'info.json'), 'utf8'));
  assert.equal(info.width, width);
  assert.equal(info.height, height);
  const problems = [];
  for (const [request, [w, heights]] of iiifRequests(info)) {
    expectPicture(root, request, w, heights, problems);
    if (format === 'webp') expectPicture(root, request.replace(/\.jpg$/, '.webp'), w, heights, problems);
  }
  assert.deepEqual(problems, [], `${width} x ${height} at ${tileSize} in ${format}`);
  return { root, info };
}

for (const version of ['iiif', 'iiif2']) {
  test(`${version}: every request info.json allows names a picture of the size asked for`, () => {
    for (const tileSize of tileSizes) {
      for (const [width, height] of iiifSizes) {
        const { root } = checkIiif(version, tileSize, width, height, 'jpeg');
        const problems = [];
        // The manifest paints its canvas with a picture the service holds.
        const manifest = JSON.parse(fs.readFileSync(path.join(root, 'manifest.json'), 'utf8'));
        const body = version === 'iiif' ? manifest.items[0].items[0].items[0].body
          : manifest.sequences[0].canvases[0].images[0].resource;
        const canvas = version === 'iiif' ? manifest.items[0] : manifest.sequences[0].canvases[0];
        assert.deepEqual([canvas.width, canvas.height], [width, height]);
        const picture = body.id || body['@id'];
        const service = `${base}/s${width}x${height}/`;
        assert.ok(picture.startsWith(service), picture);
        expectPicture(root, picture.slice(service.length), body.width, [body.height], problems);
        assert.deepEqual(problems, [], `${width} x ${height} at ${tileSize}: the manifest's picture`);
      }
    }
  });

  // Level 0 requires JPEG: a WebP service holds it beside the WebP, which info.json offers as the extra format.
  test(`${version} --format webp: every request is answered in JPEG and in WebP`, () => {
    for (const [width, height] of [[1, 300], [513, 300], [4097, 2049], narrow]) {
      const { info } = checkIiif(version, 256, width, height, 'webp');
      const offered = version === 'iiif' ? info.extraFormats : info.profile[1].formats;
      assert.deepEqual(offered, ['webp']);
      assert.deepEqual(info.preferredFormats, ['webp']);
    }
  });
}

// 2.1 names a smaller level by its width: from level 2 on 3 x 100000 is 1 wide, its smallest level too, so
// that the whole image joined at 1 x 12500 would take the name of the smallest level's only tile.
test('iiif2: a picture thousands of times higher than wide keeps its smallest level under its own name', () => {
  for (const format of ['jpeg', 'webp']) {
    const output = path.join(workFolder, `iiif2-narrow-${format}`);
    tile(source(...narrow), output, 'iiif2', 512, '--format', format, '--iiif-base', base);
    const root = path.join(output, 's3x100000');
    const info = JSON.parse(fs.readFileSync(path.join(root, 'info.json'), 'utf8'));
    assert.deepEqual(info.sizes, [{ width: 1, height: 391 }]);
    // No whole image larger than the smallest level, and every tile within the bound.
    assert.equal(info.profile[1].maxWidth, 512);
    const problems = [];
    for (const extension of format === 'webp' ? ['jpg', 'webp'] : ['jpg']) {
      for (const request of ['full/1,', 'full/1,391', '0,0,3,100000/1,']) expectPicture(root, `${request}/0/default.${extension}`, 1, [391], problems);
    }
    assert.deepEqual(problems, [], format);
    const manifest = JSON.parse(fs.readFileSync(path.join(root, 'manifest.json'), 'utf8'));
    const picture = manifest.sequences[0].canvases[0].images[0].resource;
    assert.deepEqual([picture['@id'], picture.width, picture.height], [`${base}/s3x100000/full/1,/0/default.jpg`, 1, 391]);
  }
});

// The tiers of a Zoomify image: sizes in tiles from the smallest, the span of a tile doubling per tier.
function zoomifyTiers(width, height, tileSize) {
  const tiers = [];
  for (let span = tileSize; ; span *= 2) {
    tiers.unshift([Math.ceil(width / span), Math.ceil(height / span), span / tileSize]);
    if (width <= span && height <= span) return tiers;
  }
}

test('zoomify: every tile of every tier lies in its TileGroup, and NUMTILES counts them', () => {
  for (const [width, height] of sizes) {
    const output = path.join(workFolder, `zoomify-${width}x${height}`);
    tile(source(width, height), output, 'zoomify', 256);
    const root = path.join(output, 'img');
    const properties = fs.readFileSync(path.join(root, 'ImageProperties.xml'), 'latin1');
    const attribute = (name) => Number(new RegExp(`${name}="(\\d+)"`).exec(properties)[1]);
    assert.deepEqual([attribute('WIDTH'), attribute('HEIGHT')], [width, height]);
    const tileSize = attribute('TILESIZE');
    const problems = [];
    let index = 0;
    zoomifyTiers(width, height, tileSize).forEach(([columns, rows, scale], tier) => {
      for (let row = 0; row < rows; row++) {
        for (let column = 0; column < columns; column++, index++) {
          const file = path.join(root, `TileGroup${Math.floor(index / 256)}`, `${tier}-${column}-${row}.jpg`);
          if (!fs.existsSync(file)) {
            problems.push(`${path.relative(root, file)}: missing`);
            continue;
          }
          // The tile shows its part of the image at 1 / scale, to within the pixel each halving may drop.
          const [w, h] = jpegSize(file);
          const expected = [Math.min(tileSize, (width - column * tileSize * scale) / scale),
            Math.min(tileSize, (height - row * tileSize * scale) / scale)];
          if (Math.abs(w - expected[0]) >= 1 + Math.log2(scale) || Math.abs(h - expected[1]) >= 1 + Math.log2(scale))
            problems.push(`${path.relative(root, file)}: ${w} x ${h}, about ${expected.join(' x ')} expected`);
        }
      }
    });
    assert.deepEqual(problems, [], `${width} x ${height}`);
    assert.equal(attribute('NUMTILES'), index, `${width} x ${height}: NUMTILES`);
    const written = fs.readdirSync(root, { recursive: true }).filter((name) => name.endsWith('.jpg'));
    assert.equal(written.length, index, `${width} x ${height}: tiles written`);
  }
});

// Deep Zoom with the levels from the pixels, from img.xml: level n is the image halved maxLevel - n times
// rounding up (maxLevel the smallest with 2^maxLevel >= the longer side), cut every TileSize pixels, and
// each tile carries Overlap pixels of its neighbours on every side that has one.
test('deepzoom, levels from the pixels: every tile of every level has the size the format gives it', () => {
  for (const overlap of [0, 1]) {
    for (const [width, height] of sizes) {
      const output = path.join(workFolder, `deepzoom-${overlap}-${width}x${height}`);
      tile(source(width, height), output, 'deepzoom', 256, '--levels', 'pixels', '--overlap', String(overlap));
      const root = path.join(output, 'ClientBin', 'GeneratedImages', 'dzc_output_images');
      const image = fs.readFileSync(path.join(root, 'img.xml'), 'latin1');
      const attribute = (name) => Number(new RegExp(` ${name}="(\\d+)"`).exec(image)[1]);
      assert.deepEqual([attribute('Width'), attribute('Height'), attribute('Overlap')], [width, height, overlap]);
      const tileSize = attribute('TileSize');
      const span = (index, length) =>
        Math.min((index + 1) * tileSize + overlap, length) - Math.max(index * tileSize - overlap, 0);
      let maxLevel = 0;
      while (2 ** maxLevel < Math.max(width, height)) maxLevel++;
      const problems = [];
      let count = 0;
      for (let level = 0; level <= maxLevel; level++) {
        const w = Math.ceil(width / 2 ** (maxLevel - level)), h = Math.ceil(height / 2 ** (maxLevel - level));
        for (let row = 0; row * tileSize < h; row++) {
          for (let column = 0; column * tileSize < w; column++, count++) {
            expectPicture(root, `img_files/${level}/${column}_${row}.jpg`, span(column, w), [span(row, h)], problems);
          }
        }
      }
      assert.deepEqual(problems, [], `${width} x ${height}, overlap ${overlap}`);
      const written = fs.readdirSync(path.join(root, 'img_files'), { recursive: true }).filter((name) => name.endsWith('.jpg'));
      assert.equal(written.length, count, `${width} x ${height}, overlap ${overlap}: tiles written`);
    }
  }
});
