// The credit line of every page: each web address in its text becomes a link, one that is already a
// link staying as it is. The pages' own scripts place the line; this one only links it.
(function () {
  'use strict';

  // Web addresses in a text: http or https, up to a space or a quote, without the punctuation that ends
  // a sentence or closes a bracket the address did not open.
  function webAddresses(text) {
    var found = [];
    var pattern = /https?:\/\/[^\s<>"']+/g;
    var match;
    while ((match = pattern.exec(text))) {
      var address = match[0];
      while (/[.,;:!?]$/.test(address) ||
             (/\)$/.test(address) && address.split('(').length < address.split(')').length))
        address = address.slice(0, -1);
      found.push({ at: match.index, address: address });
    }
    return found;
  }

  // Each web address in the credit's text becomes a link; one that is already a link stays as it is.
  function linkAddresses(credit) {
    var texts = [];
    var walker = document.createTreeWalker(credit, NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) if (!walker.currentNode.parentNode.closest('a')) texts.push(walker.currentNode);
    texts.forEach(function (node) {
      var text = node.nodeValue, done = 0;
      var pieces = document.createDocumentFragment();
      webAddresses(text).forEach(function (found) {
        pieces.appendChild(document.createTextNode(text.slice(done, found.at)));
        var link = document.createElement('a');
        link.href = found.address;
        link.rel = 'noopener';
        link.textContent = found.address;
        pieces.appendChild(link);
        done = found.at + found.address.length;
      });
      if (done === 0) return;
      pieces.appendChild(document.createTextNode(text.slice(done)));
      node.parentNode.replaceChild(pieces, node);
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    document.querySelectorAll('.pyratile-credit').forEach(linkAddresses);
  });
})();
