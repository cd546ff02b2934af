// What the sphere pages share: the view kept in the address's fragment (#yaw=..&pitch=..&fov=.., in
// degrees, yaw growing to the right), so that a view can be shared, and the message shown when the
// viewer cannot open the cube.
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
  };
})(window);
