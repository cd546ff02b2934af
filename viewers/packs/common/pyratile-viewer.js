// Pyratile's viewers, built on OpenSeadragon: one tile source that knows how our pyramids are cut,
// and the ways a page finds its pyramid (the PanoJS call, ImageProperties.xml, Deep Zoom, and IIIF's
// info.json, which OpenSeadragon's own IIIF tile source reads).
(function (global) {
  'use strict';

  var OSD = global.OpenSeadragon;

  // ---- Level arithmetic, as the tiler does it -------------------------------------------------

  function ceilDiv(a, b) {
    return Math.floor(a / b) + (a % b ? 1 : 0);
  }

  // Halvings of the longer side (remainders dropped) until it fits one tile.
  function countLevels(width, height, tile) {
    var m = Math.max(width, height), count = 0;
    while (m > tile) {
      m = Math.floor(m / 2);
      count++;
    }
    return count;
  }

  // The Deep Zoom level of the full resolution: the smallest n with 2^n >= the longer side.
  function deepZoomMaxLevel(width, height) {
    var n = 0;
    while (Math.pow(2, n) < Math.max(width, height)) n++;
    return n;
  }

  // The Zoomify format's tiers: halvings rounding up until the whole image is one tile.
  function countTiers(width, height, tile) {
    var count = 0;
    while (Math.max(width, height) > tile * Math.pow(2, count)) count++;
    return count;
  }

  // The Zoomify tile numbering: the tile counts of the tiers, tiles counted from the smallest tier
  // up, row by row, 256 to a TileGroup folder.
  function zoomifyGroups(width, height, tile) {
    var levels = countTiers(width, height, tile), table = [], w = width, h = height, k;
    for (k = levels; k >= 0; k--) {
      var cols = ceilDiv(w, tile), rows = ceilDiv(h, tile);
      table[k] = { tileCount: (cols * rows) | 0, colCount: cols };
      w = ceilDiv(w, 2);
      h = ceilDiv(h, 2);
    }
    return {
      levels: levels,
      group: function (level, column, row) {
        var index = 0, below;
        for (below = 0; below < level; below++) index = (index + (table[below].tileCount >>> 0)) >>> 0;
        index = (index + Math.imul(row, table[level].colCount) + column) >>> 0;
        return index >>> 8;
      }
    };
  }

  // ---- The tile source ------------------------------------------------------------------------

  // A pyramid of `levels` levels below full resolution, cut into tileWidth x tileHeight tiles at
  // full resolution (edge tiles smaller). Level k has the tiles of a side ceil(side / 2^k) long. A tile
  // covers the area of the full-resolution tiles it stands for, whatever its pixel size after the
  // halvings (an edge tile halved from the tiles above can be a pixel smaller than the format's): its
  // whole image is drawn there, OpenSeadragon drawing no more of a tile than its image holds.
  // tileUrl(levelsBelowFull, column, row) names a tile.
  // OpenSeadragon's level n is (levels - n) halvings below full resolution.
  function pyramidSource(pyramid) {
    var below = function (level) { return pyramid.levels - level; };
    var tilesAt = function (side, tile, k) { return ceilDiv(ceilDiv(side, Math.pow(2, k)), tile); };
    return new OSD.TileSource({
      width: pyramid.width,
      height: pyramid.height,
      tileWidth: pyramid.tileWidth,
      tileHeight: pyramid.tileHeight,
      tileOverlap: 0,
      minLevel: 0,
      maxLevel: pyramid.levels,
      getNumTiles: function (level) {
        var k = below(level);
        return new OSD.Point(tilesAt(pyramid.width, pyramid.tileWidth, k), tilesAt(pyramid.height, pyramid.tileHeight, k));
      },
      getTileBounds: function (level, x, y, isSource) {
        var k = below(level);
        var spanX = pyramid.tileWidth * Math.pow(2, k), spanY = pyramid.tileHeight * Math.pow(2, k);
        var left = x * spanX, top = y * spanY;
        var right = Math.min(pyramid.width, left + spanX), bottom = Math.min(pyramid.height, top + spanY);
        if (isSource) return new OSD.Rect(0, 0, pyramid.tileWidth, pyramid.tileHeight);
        return new OSD.Rect(left / pyramid.width, top / pyramid.width,
          (right - left) / pyramid.width, (bottom - top) / pyramid.width);
      },
      getTileUrl: function (level, x, y) {
        return pyramid.tileUrl(below(level), x, y);
      }
    });
  }

  // ---- Pages ----------------------------------------------------------------------------------

  // The page's loading indicator, shown from the first paint until the first tiles are drawn.
  function stopLoading() {
    var loading = document.querySelector('.pyratile-loading');
    if (loading) loading.remove();
  }

  // A file the page needs is not where it should be: the whole output folder was not uploaded or copied.
  function missing(message) {
    var error = new Error(message);
    error.missing = true;
    return error;
  }

  // Says, over the viewer, that the picture cannot be shown and why; the first failure tells.
  function showFailure(error) {
    stopLoading();
    if (document.querySelector('.pyratile-message')) return;
    var box = document.createElement('div');
    box.className = 'pyratile-message';
    box.setAttribute('role', 'alert');
    var heading = document.createElement('h2');
    heading.textContent = document.title ? '\u201C' + document.title + '\u201D cannot be shown' : 'The picture cannot be shown';
    var text = document.createElement('p');
    text.textContent = error.missing
      ? 'This page did not find the files of its picture. They belong beside the page, in the folders the ' +
        'run wrote them to: upload or copy the whole output folder as it is.'
      : 'The files of this picture could not be read.';
    var detail = document.createElement('p');
    detail.className = 'pyratile-detail';
    detail.textContent = error.message;
    box.appendChild(heading);
    box.appendChild(text);
    box.appendChild(detail);
    document.body.appendChild(box);
  }

  // Icons drawn with the text colour, so that the page needs no image files for its controls.
  var icons = {
    zoomIn: 'M12 5v14M5 12h14',
    zoomOut: 'M5 12h14',
    home: 'M4 11.5 12 4l8 7.5M6.5 9.5V20h11V9.5',
    fullScreen: 'M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5',
    leaveFullScreen: 'M9 4v5H4M20 9h-5V4M15 20v-5h5M4 15h5v5',
    rotate: 'M7 3h6a2 2 0 0 1 2 2v6M7 3a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h3M21 15v4a2 2 0 0 1-2 2h-6M18 7a5 5 0 0 1 2 4l1.5-1.5M20 11l-1.5-1.5'
  };

  function icon(name) {
    var ns = 'http://www.w3.org/2000/svg';
    var svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    var path = document.createElementNS(ns, 'path');
    path.setAttribute('d', icons[name]);
    svg.appendChild(path);
    return svg;
  }

  function button(label, iconName, action) {
    var element = document.createElement('button');
    element.type = 'button';
    element.className = 'pyratile-button';
    element.title = label;
    element.setAttribute('aria-label', label);
    element.appendChild(icon(iconName));
    element.addEventListener('click', function (event) {
      event.stopPropagation();
      action();
    });
    return element;
  }

  // The picture's name, over the viewer: the page's heading, or its tab title when it has none.
  function addCaption(viewer) {
    var caption = document.querySelector('h1') || document.createElement('h1');
    if (!caption.textContent) caption.textContent = document.title;
    caption.classList.add('pyratile-caption');
    caption.title = caption.textContent;  // the whole name, where the caption is cut short
    // Controls at the top left lose their padding to the viewer's layout; the holder takes that.
    var holder = document.createElement('div');
    holder.appendChild(caption);
    viewer.addControl(holder, { anchor: OSD.ControlAnchor.TOP_LEFT, autoFade: false });
  }

  // The credit line the page carries, at the bottom left of the picture.
  function addCredit(viewer) {
    var credit = document.querySelector('.pyratile-credit');
    if (!credit) return;
    var holder = document.createElement('div');
    holder.appendChild(credit);
    viewer.addControl(holder, { anchor: OSD.ControlAnchor.BOTTOM_LEFT, autoFade: false });
  }

  // The picture takes the keyboard's focus (OpenSeadragon's canvas) and says what it is and which keys move it.
  function labelCanvas(viewer) {
    var canvas = viewer.canvas;
    canvas.tabIndex = 0;
    canvas.setAttribute('role', 'application');
    canvas.setAttribute('aria-roledescription', 'zoomable picture');
    canvas.setAttribute('aria-label', (document.title ? document.title + ': ' : '') +
      'arrow keys move the picture, + and - zoom, 0 shows it whole');
  }

  // The loading indicator goes with the first tile drawn. A tile that cannot be loaded before then
  // means the tiles are not there; a tile drawn later takes that back.
  function watchLoading(viewer) {
    var drawn = false;
    var first = function () {
      drawn = true;
      viewer.removeHandler('tile-drawn', first);
      stopLoading();
      var message = document.querySelector('.pyratile-message');
      if (message) message.remove();
    };
    viewer.addHandler('tile-drawn', first);
    viewer.addHandler('tile-load-failed', function (event) {
      if (!drawn) showFailure(missing('cannot load ' + event.tile.getUrl()));
    });
  }

  // The view lives in the address's fragment, #x=..&y=..&zoom=..: the centre in image pixels and the
  // zoom in screen pixels per image pixel, so that the address opens the same view in another browser.
  // The whole picture, as the page opens, has no fragment.
  function readView(hash) {
    var fields = new URLSearchParams(hash.replace(/^#/, ''));
    var view = { x: Number(fields.get('x')), y: Number(fields.get('y')), zoom: Number(fields.get('zoom')) };
    var given = ['x', 'y', 'zoom'].every(function (name) { return fields.get(name) !== null && fields.get(name) !== ''; });
    return given && isFinite(view.x) && isFinite(view.y) && view.zoom > 0 && isFinite(view.zoom) ? view : null;
  }

  function keepViewInAddress(viewer) {
    var image = function () { return viewer.world.getItemAt(0); };
    var show = function (view) {
      viewer.viewport.zoomTo(image().imageToViewportZoom(view.zoom), null, true);
      viewer.viewport.panTo(image().imageToViewportCoordinates(view.x, view.y), true);
    };
    var address = function () { return global.location.pathname + global.location.search; };
    var write = function () {
      var viewport = viewer.viewport;
      var centre = viewport.getCenter(true), zoom = viewport.getZoom(true);
      var home = viewport.getHomeBounds().getCenter(), homeZoom = viewport.getHomeZoom();
      var atHome = Math.abs(zoom / homeZoom - 1) < 1e-3 && home.distanceTo(centre) * zoom < 1e-3;
      var pixel = image().viewportToImageCoordinates(centre), scale = image().viewportToImageZoom(zoom);
      // Enough digits for a tenth of a screen pixel.
      var digits = Math.min(4, Math.max(0, Math.ceil(Math.log10(scale * 10))));
      var target = atHome ? address() : '#x=' + Number(pixel.x.toFixed(digits)) + '&y=' + Number(pixel.y.toFixed(digits)) +
        '&zoom=' + Number(scale.toPrecision(5));
      if (target !== (atHome ? address() + global.location.hash : global.location.hash)) {
        global.history.replaceState(global.history.state, '', target);
      }
    };
    var timer = 0;
    viewer.addHandler('open', function () {
      var view = readView(global.location.hash);
      if (view) show(view);
      // Written once the view rests: browsers allow a page only so many address changes a second.
      viewer.addHandler('viewport-change', function () {
        global.clearTimeout(timer);
        timer = global.setTimeout(write, 250);
      });
    });
    global.addEventListener('hashchange', function () {
      var view = readView(global.location.hash);
      if (view && viewer.world.getItemCount()) show(view);
    });
  }

  function addButtons(viewer) {
    var bar = document.createElement('div');
    bar.className = 'pyratile-buttons';
    var zoomStep = 2;
    bar.appendChild(button('Zoom in', 'zoomIn', function () { viewer.viewport.zoomBy(zoomStep); }));
    bar.appendChild(button('Zoom out', 'zoomOut', function () { viewer.viewport.zoomBy(1 / zoomStep); }));
    bar.appendChild(button('Whole picture', 'home', function () { viewer.viewport.goHome(); }));
    var full = button('Full screen', 'fullScreen', function () {
      viewer.setFullScreen(!viewer.isFullPage());
    });
    bar.appendChild(full);
    viewer.addHandler('full-page', function (event) {
      full.replaceChild(icon(event.fullPage ? 'leaveFullScreen' : 'fullScreen'), full.firstChild);
      full.title = event.fullPage ? 'Leave full screen' : 'Full screen';
      full.setAttribute('aria-label', full.title);
    });
    viewer.addControl(bar, { anchor: OSD.ControlAnchor.BOTTOM_RIGHT, autoFade: false });
  }

  // Width over height of what the viewer shows: the bounds of all its images.
  function aspectOf(tiledImages) {
    var left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
    [].concat(tiledImages).forEach(function (item) {
      var size = (item.tileSource || item).dimensions;
      var x = item.x || 0, y = item.y || 0, width = item.width || 1;
      var height = width * size.y / size.x;
      left = Math.min(left, x);
      top = Math.min(top, y);
      right = Math.max(right, x + width);
      bottom = Math.max(bottom, y + height);
    });
    return (right - left) / (bottom - top);
  }

  function isSmallScreen() {
    return global.matchMedia('(max-width: 600px), (max-height: 500px)').matches;
  }

  // On a phone, a picture of the other orientation than the screen, which fitted whole would leave
  // most of the screen empty (a panorama on a phone held upright), fills the screen instead: its shorter
  // side fits, the rest is a pan away, and a hint says that turning the phone shows it whole.
  function fillWhenCrossed(viewer, aspect) {
    var hint = document.createElement('div');
    hint.className = 'pyratile-hint';
    hint.appendChild(icon('rotate'));
    hint.appendChild(document.createTextNode('Turn your phone to see the whole picture'));
    hint.hidden = true;
    viewer.element.appendChild(hint);
    var dismiss = function () { hint.hidden = true; };
    viewer.addHandler('canvas-press', dismiss);

    var crossed = null;
    var apply = function () {
      var size = viewer.viewport.getContainerSize();
      var screenAspect = size.x / size.y;
      var covered = Math.min(aspect / screenAspect, screenAspect / aspect);
      var nowCrossed = isSmallScreen() && size.x > 0 && size.y > 0 && (aspect > 1) !== (screenAspect > 1) &&
        covered < 0.4;
      if (nowCrossed === crossed) return;
      crossed = nowCrossed;
      viewer.viewport.homeFillsViewer = crossed;
      viewer.viewport.goHome(true);
      hint.hidden = !crossed;
      if (crossed) global.setTimeout(dismiss, 6000);
    };
    viewer.addHandler('open', apply);
    viewer.addHandler('resize', apply);
  }

  function openViewer(elementId, tiledImages) {
    var aspect = aspectOf(tiledImages);
    var navigatorSide = isSmallScreen() ? 112 : 160;
    var viewer = OSD({
      id: elementId,
      // The WebGL drawer refuses images of pages opened from the disk; the canvas drawer draws them.
      drawer: 'canvas',
      showNavigationControl: false,
      showNavigator: true,
      navigatorPosition: 'TOP_RIGHT',
      navigatorWidth: Math.round(aspect >= 1 ? navigatorSide : navigatorSide * aspect) + 'px',
      navigatorHeight: Math.round(aspect >= 1 ? navigatorSide / aspect : navigatorSide) + 'px',
      navigatorBackground: '#111',
      navigatorBorderColor: 'rgba(255, 255, 255, 0.7)',
      navigatorDisplayRegionColor: '#ffc34d',
      navigatorAutoFade: false,
      visibilityRatio: 0.5,
      tileSources: tiledImages
    });
    addCaption(viewer);
    addCredit(viewer);
    addButtons(viewer);
    labelCanvas(viewer);
    watchLoading(viewer);
    fillWhenCrossed(viewer, aspect);
    keepViewInAddress(viewer);  // after fillWhenCrossed, whose first view is the whole picture
    viewer.addHandler('open-failed', function (event) {
      showFailure(new Error('The image could not be opened: ' + event.message));
    });
    global.pyratileViewer = viewer;
    return viewer;
  }

  function loadImage(url) {
    return new Promise(function (resolve, reject) {
      var image = new Image();
      image.onload = function () { resolve(image); };
      image.onerror = function () { reject(missing('cannot load ' + url)); };
      image.src = url;
    });
  }

  // The tile height of a run: the tile width, or the image height when smaller. Only a source no
  // wider than its tiles leaves it open (the requested size is not written down), and then the
  // first full-resolution tile tells.
  function tileHeightOf(width, height, tileWidth, firstTileUrl) {
    if (tileWidth < width || height <= tileWidth) return Promise.resolve(Math.min(tileWidth, height));
    return loadImage(firstTileUrl).then(function (image) { return image.naturalHeight; });
  }

  // Descriptors: over HTTP the XML itself; from the disk, where a page may not read files, its
  // script twin beside it ("name.js"), which hands over the same text through pyratileDescriptor.
  function loadScriptText(url) {
    return new Promise(function (resolve, reject) {
      var text = null;
      var script = document.createElement('script');
      global.pyratileDescriptor = function (value) { text = value; };
      script.onload = function () {
        script.remove();
        if (text === null) reject(new Error(url + ' holds no descriptor'));
        else resolve(text);
      };
      script.onerror = function () {
        script.remove();
        reject(missing('cannot load ' + url));
      };
      script.src = url;
      document.head.appendChild(script);
    });
  }

  function loadDescriptorText(url) {
    return global.location.protocol === 'file:'
      ? loadScriptText(url.replace(/\.(xml|json)$/, '.js'))
      : fetch(url).then(function (response) {
        if (!response.ok) {
          var error = new Error('cannot load ' + url + ' (' + response.status + ')');
          error.missing = response.status === 404 || response.status === 410;
          throw error;
        }
        return response.text();
      });
  }

  function loadDescriptor(url) {
    return loadDescriptorText(url).then(function (xml) {
      var document = new DOMParser().parseFromString(xml, 'application/xml');
      if (document.getElementsByTagName('parsererror').length) throw new Error(url + ' is not valid XML');
      return document.documentElement;
    });
  }

  function numberAttribute(element, name) {
    var value = Number(element.getAttribute(name));
    if (!(value >= 0)) throw new Error('<' + element.localName + '> has no valid ' + name);
    return value;
  }

  function firstChild(element, localName) {
    var found = element.getElementsByTagNameNS('*', localName)[0];
    if (!found) throw new Error('<' + element.localName + '> has no <' + localName + '>');
    return found;
  }


  function pad5(n) {
    var text = String(n);
    while (text.length < 5) text = '0' + text;
    return text;
  }

  // The PanoJS page's call: tiles folder + '/' + prefix + level_column_row in five digits, level 0
  // at full resolution, then '.' and the format (jpg unless the call names another). The prefix comes percent-encoded, byte for byte as the tiles are named. The first argument is the page's viewer variable, kept for the call's
  // shape; the viewer, made once the tile height is known, is window.pyratileViewer.
  global.createViewer = function (viewer, elementId, folder, prefix, width, height, tileWidth, format) {
    var extension = '.' + (format || 'jpg');
    var tileUrl = function (level, column, row) {
      return folder + '/' + prefix + pad5(level) + '_' + pad5(column) + '_' + pad5(row) + extension;
    };
    tileHeightOf(width, height, tileWidth, tileUrl(0, 0, 0)).then(function (tileHeight) {
      openViewer(elementId, pyramidSource({
        width: width, height: height, tileWidth: tileWidth, tileHeight: tileHeight,
        levels: countLevels(width, height, tileWidth), tileUrl: tileUrl
      }));
    }).catch(showFailure);
  };

  // Zoomify: folder/ImageProperties.xml and folder/TileGroupG/level-column-row.jpg, level 0 the smallest.
  global.showZoomify = function (elementId, folder) {
    loadDescriptor(folder + '/ImageProperties.xml').then(function (properties) {
      var width = numberAttribute(properties, 'WIDTH'), height = numberAttribute(properties, 'HEIGHT');
      var tileWidth = numberAttribute(properties, 'TILESIZE');
      var numbering = zoomifyGroups(width, height, tileWidth);
      var tileUrl = function (below, column, row) {
        var level = numbering.levels - below;
        return folder + '/TileGroup' + numbering.group(level, column, row) + '/' +
          level + '-' + column + '-' + row + '.jpg';
      };
      return tileHeightOf(width, height, tileWidth, tileUrl(0, 0, 0)).then(function (tileHeight) {
        openViewer(elementId, pyramidSource({
          width: width, height: height, tileWidth: tileWidth, tileHeight: tileHeight,
          levels: numbering.levels, tileUrl: tileUrl
        }));
      });
    }).catch(showFailure);
  };

  // One Deep Zoom image: name.xml with its tiles in name_files/level/column_row.format, level 0 of 1 x 1.
  // Tiles that overlap their neighbours go to OpenSeadragon's Deep Zoom source. Our own source draws the
  // others: OpenSeadragon's draws only side / 2^k pixels of an edge tile ceil(side / 2^k) long, the last
  // pixel blended into its neighbour.
  function deepZoomImage(url) {
    return loadDescriptor(url).then(function (image) {
      var size = firstChild(image, 'Size');
      var width = numberAttribute(size, 'Width'), height = numberAttribute(size, 'Height');
      var tile = numberAttribute(image, 'TileSize');
      var overlap = Number(image.getAttribute('Overlap')) || 0;
      var levels = deepZoomMaxLevel(width, height);
      var files = url.replace(/\.xml$/, '_files/');
      var format = image.getAttribute('Format') || 'jpg';
      if (overlap > 0) {
        return new OSD.DziTileSource({
          width: width, height: height, tileSize: tile, tileOverlap: overlap, tilesUrl: files, fileFormat: format
        });
      }
      return pyramidSource({
        width: width, height: height, tileWidth: Math.min(tile, width), tileHeight: Math.min(tile, height),
        levels: levels,
        tileUrl: function (below, column, row) {
          return files + (levels - below) + '/' + column + '_' + row + '.' + format;
        }
      });
    });
  }

  // IIIF Image API 2.1 or 3.0: an info.json whose id, relative or not, says where the tiles lie.
  global.showIIIF = function (elementId, url) {
    loadDescriptorText(url).then(function (text) {
      var info = OSD.IIIFTileSource.prototype.configure(JSON.parse(text), url);
      openViewer(elementId, new OSD.IIIFTileSource(info));
    }).catch(showFailure);
  };

  // A Deep Zoom collection shows each item where its viewport puts it; a lone image fills the view.
  global.showDeepZoom = function (elementId, url) {
    loadDescriptor(url).then(function (root) {
      if (root.localName === 'Image') return deepZoomImage(url).then(function (source) { return [source]; });
      var folder = url.slice(0, url.lastIndexOf('/') + 1);
      var items = Array.prototype.slice.call(root.getElementsByTagNameNS('*', 'I'));
      if (!items.length) throw new Error(url + ' lists no image');
      return Promise.all(items.map(function (item) {
        return deepZoomImage(folder + item.getAttribute('Source')).then(function (source) {
          var viewport = item.getElementsByTagNameNS('*', 'Viewport')[0];
          var scale = viewport ? Number(viewport.getAttribute('Width')) || 1 : 1;
          var x = viewport ? Number(viewport.getAttribute('X')) || 0 : 0;
          var y = viewport ? Number(viewport.getAttribute('Y')) || 0 : 0;
          return { tileSource: source, x: -x / scale, y: -y / scale, width: 1 / scale };
        });
      }));
    }).then(function (tiledImages) {
      openViewer(elementId, tiledImages);
    }).catch(showFailure);
  };
})(window);
