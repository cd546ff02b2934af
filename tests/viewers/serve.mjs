// The static web server the browser tests read pyramids and pages through.

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

// Serves the files under folder on 127.0.0.1, on a port the system picks. Each request for something
// that is not a file there answers 404 and is added to notFound; headers go with every file served.
export async function serveFolder(folder, contentTypes, { notFound = [], headers = {} } = {}) {
  const server = http.createServer((request, response) => {
    const file = path.join(folder, decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (!file.startsWith(folder + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      notFound.push(request.url);
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': contentTypes[path.extname(file)] || 'application/octet-stream', ...headers });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, baseUrl: `http://127.0.0.1:${server.address().port}/` };
}
