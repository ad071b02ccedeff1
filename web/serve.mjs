// Serves the static site on this computer only: node web/serve.mjs SITE_FOLDER [PORT]. Any
// static file server does; this one needs nothing but Node.js and says that .wasm is wasm.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm',
  '.json': 'application/json', '.svg': 'image/svg+xml', '.png': 'image/png', '.txt': 'text/plain; charset=utf-8',
};

async function answer(site, request, response) {
  try {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    let file = normalize(join(site, path));
    if (file !== site && !file.startsWith(site + sep)) throw Object.assign(new Error('outside the site'), { code: 'ENOENT' });
    if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
    const body = await readFile(file);
    response.writeHead(200, {
      'Content-Type': kTypes[extname(file).toLowerCase()] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
    });
    response.end(request.method === 'HEAD' ? undefined : body);
  } catch (error) {
    response.writeHead(error.code === 'ENOENT' || error.code === 'ENOTDIR' ? 404 : 500);
    response.end();
  }
}

// Serves folder on 127.0.0.1:port (0: any free port); resolves to the listening server.
export function serveSite(folder, port) {
  const site = resolve(folder);
  const server = createServer((request, response) => answer(site, request, response));
  return new Promise((done, failed) => {
    server.once('error', failed);
    server.listen(port, '127.0.0.1', () => done(server));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const server = await serveSite(process.argv[2] || '.', Number(process.argv[3] || 8098));
  console.log(`tavik is served on http://127.0.0.1:${server.address().port}/`);
}
