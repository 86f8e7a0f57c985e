// The scripts the built web folder serves are minified: the page's modules carry none of
// the comments and JSDoc types of their sources, the module's glue is smaller than the
// link wrote it, and every module still imports the others by the plain names that
// index.html's import map maps to their hashed files.
'use strict';

const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const webDir = process.env.ROVENDA_WEB_DIR;
const pageDir = path.join(process.env.ROVENDA_SOURCE_DIR, 'hosts/web/page');
const page = fs.readFileSync(path.join(webDir, 'index.html'), 'utf8');
const served = (name) => fs.readFileSync(path.join(webDir, name), 'utf8');

// The page's modules as served: [plain name, hashed name], page.js first.
function modules() {
  const script = /<script type="module" src="(page\.[0-9a-f]{12}\.js)"/.exec(page);
  assert.ok(script, 'index.html loads page.HASH.js');
  const map = /<script type="importmap">(.*?)<\/script>/s.exec(page);
  assert.ok(map, 'index.html has an import map');
  const imports = JSON.parse(map[1]).imports;
  return [['page.js', script[1]], ...Object.entries(imports).map(([from, to]) => [from.slice(2), to.slice(2)])];
}

test('the modules are served without their comments and types', () => {
  const all = modules();
  assert.ok(all.length >= 10, 'the page has its modules: ' + all.length);
  let written = 0;
  let sent = 0;
  for (const [name, hashed] of all) {
    const source = fs.readFileSync(path.join(pageDir, name), 'utf8');
    const code = served(hashed);
    assert.match(source, /\/\*\*|\/\/ /, name + ': its source has comments');
    assert.doesNotMatch(code, /\/\*\*|@param|@returns|@typedef|@type \{/, name + ': served with its JSDoc');
    assert.ok(code.length < source.length, name + ': served as large as written (' + code.length + ' bytes)');
    written += source.length;
    sent += code.length;
  }
  // What the comments and the long local names take: about half of every module.
  assert.ok(sent < 0.7 * written, 'the modules are ' + sent + ' bytes, written ' + written);
});

test('the modules import each other by the plain names of the import map', () => {
  const all = modules();
  const names = new Set(all.map(([name]) => './' + name));
  const imported = new Set();
  for (const [name, hashed] of all) {
    const code = served(hashed);
    const targets = [...code.matchAll(/(?:\bfrom|\bimport)\s*\(?\s*["'`](\.[^"'`]*)["'`]/g)].map((m) => m[1]);
    for (const target of targets) {
      assert.ok(names.has(target), name + ' imports ' + target + ', which the import map does not name');
      imported.add(target);
    }
  }
  // And each module the map names is one that a module imports.
  assert.deepStrictEqual([...imported].sort(), [...names].filter((n) => n !== './page.js').sort());
});

test("the module's glue is minified", () => {
  const glue = /data-module="(rovenda\.[0-9a-f]{12}\.js)"/.exec(page);
  assert.ok(glue, 'index.html names the glue');
  // rovenda.js is the glue as the link wrote it, beside the hashed copy the page loads.
  const linked = served('rovenda.js');
  const code = served(glue[1]);
  assert.match(code, /export default/, 'the glue is still an ES module');
  assert.ok(code.length < 0.8 * linked.length, 'the glue is ' + code.length + ' bytes, linked ' + linked.length);
});
