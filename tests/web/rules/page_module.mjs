// One of the page's modules for the rules' tests: as written in the tree, or, with
// ROVENDA_WEB_DIR set, as that built web folder serves it (minified, under the hashed name
// index.html's import map gives it), so the same tests check what the browser runs. The
// modules these tests load import nothing of the page's.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

export async function pageModule(name) {
  const web = process.env.ROVENDA_WEB_DIR;
  if (!web) return import(new URL('../../../hosts/web/page/' + name, import.meta.url).href);
  const page = readFileSync(join(web, 'index.html'), 'utf8');
  const map = /<script type="importmap">(.*?)<\/script>/s.exec(page);
  if (!map) throw new Error('no import map in ' + join(web, 'index.html'));
  const served = JSON.parse(map[1]).imports['./' + name];
  if (!served) throw new Error('the import map names no ./' + name);
  // The web folder has no package.json that makes its .js files modules for node: the
  // module is loaded from a data: address instead, which node takes as one.
  const code = readFileSync(join(web, served));
  return import('data:text/javascript;base64,' + code.toString('base64'));
}
