// Minifies the page's ES modules (and the module's JavaScript glue) for serving, with
// Debian's terser (node-terser): the JSDoc types and comments go, local names are
// shortened, and each stays an ES module that imports the others by the same plain names
// (index.html's import map maps them to their hashed ones). Beside each it writes a source
// map for the developer (NAME.js.map, holding the sources); the build does not serve them.
//   node minify.cjs TERSER OUT_DIR FILE...
// TERSER is the path of the terser module, as require.resolve('terser') gives it.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

async function main() {
  const [terserPath, outDir, ...files] = process.argv.slice(2);
  if (!terserPath || !outDir || files.length === 0) {
    process.stderr.write('usage: node minify.cjs TERSER OUT_DIR FILE...\n');
    process.exit(2);
  }
  const { minify } = require(terserPath);
  fs.mkdirSync(outDir, { recursive: true });
  for (const file of files) {
    const name = path.basename(file);
    const source = fs.readFileSync(file, 'utf8');
    let result;
    try {
      result = await minify({ [name]: source }, {
        module: true,
        ecma: 2020,
        compress: { passes: 2 },
        sourceMap: { filename: name, includeSources: true },
      });
    } catch (err) {
      const where = err && err.line ? ':' + err.line + ':' + err.col : '';
      process.stderr.write('minify.cjs: ' + file + where + ': ' + (err && err.message ? err.message : err) + '\n');
      process.exit(1);
    }
    // Written under a temporary name first, so that a failed run leaves no half file that
    // a later build would take as done.
    const target = path.join(outDir, name);
    fs.writeFileSync(target + '.map', result.map);
    fs.writeFileSync(target + '.new', result.code + '\n');
    fs.renameSync(target + '.new', target);
  }
}

main();
