// The picture at the top left of every zoom: its tiles lie from (0, 0) to its size at the largest native
// zoom, which is the full resolution, and four more zooms magnify it. Edge tiles are cut to the picture,
// so each tile is shown at its own size, not stretched to the tile size. options go to the map.
function showXyz(id, url, width, height, maxZoom, options) {
  var map = L.map(id, Object.assign({ crs: L.CRS.Simple, minZoom: 0, maxZoom: maxZoom + 4, zoomSnap: 0,
    attributionControl: false }, options || {}));
  var bounds = L.latLngBounds(map.unproject([0, height], maxZoom), map.unproject([width, 0], maxZoom));
  var layer = L.tileLayer(url, { tileSize: 256, minZoom: 0, maxZoom: maxZoom + 4, maxNativeZoom: maxZoom,
    noWrap: true, bounds: bounds });
  layer.on('tileload', function (event) {
    var scale = layer.getTileSize().x / 256;
    event.tile.style.width = event.tile.naturalWidth * scale + 'px';
    event.tile.style.height = event.tile.naturalHeight * scale + 'px';
  });
  layer.addTo(map);
  map.fitBounds(bounds);
  map.setMaxBounds(bounds.pad(0.5));
  return { map: map, layer: layer };
}
