// What the sphere pages share: the view kept in the address's fragment (#yaw=..&pitch=..&fov=.., in
// degrees, yaw growing to the right), so that a view can be shared, the message shown when the viewer
// cannot open the cube, and the one shown instead of a viewer on a page opened from the disk.
(function (global) {
  'use strict';

  function readView(hash) {
    var view = {};
    (hash || '').replace(/^#/, '').split('&').forEach(function (part) {
      var pair = part.split('=');
      var value = parseFloat(pair[1]);
      if (['yaw', 'pitch', 'fov'].indexOf(pair[0]) >= 0 && isFinite(value)) view[pair[0]] = value;
    });
    return 'yaw' in view && 'pitch' in view && 'fov' in view ? view : null;
  }

  function round(value) { return Math.round(value * 100) / 100; }

  var diskShown = false;

  global.PyratileSphere = {
    // The view the address asks for, or null.
    view: function () { return readView(global.location.hash); },
    // Keeps the view in the address without adding to the history.
    keep: function (yaw, pitch, fov) {
      var hash = '#yaw=' + round(yaw) + '&pitch=' + round(pitch) + '&fov=' + round(fov);
      if (hash !== global.location.hash) global.history.replaceState(null, '', hash);
    },
    // Shown over the viewer when the cube cannot be opened.
    fail: function (container, text) {
      var message = global.document.createElement('div');
      message.className = 'pyratile-missing';
      message.textContent = text;
      container.appendChild(message);
    },
    // True for a page opened from the disk, which then says how to open it instead (once, however often
    // asked): browsers let only pages served over HTTP(S) draw pictures with WebGL, as every sphere viewer
    // does, so from the disk the view would stay black.
    fromDisk: function (container) {
      if (global.location.protocol !== 'file:') return false;
      if (!diskShown) {
        var page = decodeURIComponent(global.location.pathname.split('/').pop());
        this.fail(container, 'This panorama cannot be shown from a file opened on the disk: browsers draw ' +
          'panoramas only for pages served over HTTP. Open it with "View" in pyratile or run ' +
          '"pyratile-cli --serve" on this folder, which serve it to your browser, or serve the folder with any ' +
          'web server (for example run ' +
          '"python3 -m http.server" in it and open http://localhost:8000/' + page + '), or publish it on ' +
          'your web site.');
        diskShown = true;
      }
      return true;
    },
  };
})(window);
