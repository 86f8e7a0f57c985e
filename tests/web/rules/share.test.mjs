// The links that hold a recording: what is a link, and how a broken one is answered.
import assert from 'node:assert';
import test from 'node:test';
import { fromBase64url, holds, link, read, toBase64url } from '../../../hosts/web/page/share.js';

const inflatesRaw = (() => {
  try {
    new DecompressionStream('deflate-raw');
    return true;
  } catch (err) {
    return false;
  }
})();

test('base64url both ways, and what is not base64url', () => {
  const bytes = Uint8Array.from([0, 0xFB, 0xFF, 0x3E, 0x3F, 10]);
  assert.strictEqual(toBase64url(bytes), 'APv_Pj8K');
  assert.deepStrictEqual(fromBase64url('APv_Pj8K'), bytes);
  assert.deepStrictEqual(fromBase64url('APv_Pj8'), bytes.subarray(0, 5));
  for (const bad of ['APv/Pj8K', 'AP+_', 'A', 'APv_P', 'AP v']) assert.throws(() => fromBase64url(bad), /not base64url/, bad);
});

test('which fragments are links, and the answers to broken ones', async () => {
  assert.strictEqual(holds('#r1=abc'), true);
  assert.strictEqual(holds('#about'), false);
  await assert.rejects(read('#r2=AAAA'), /made by a newer version of Rovenda \(link format r2\)/);
  await assert.rejects(read('#r0=AAAA'), /This link is broken: .*r0 is no link format/);
  await assert.rejects(read('#r1=A'), /This link is broken: .*not base64url/);
  await assert.rejects(read('#r1=' + 'A'.repeat(2000001)), /longer than 2000000 characters/);
});

test('a link replays the very text it was made of', { skip: !inflatesRaw && 'no raw deflate streams in this node' }, async () => {
  const text = 'rovenda-recording 1\ntime 0 4320000\nkey 0 64\nend 5\n';
  const made = await link(text, 'http://127.0.0.1:1/index.html?speed=2#old');
  assert.match(made, /^http:\/\/127\.0\.0\.1:1\/index\.html\?speed=2#r1=[A-Za-z0-9_-]+$/);
  assert.strictEqual(await read(made.slice(made.indexOf('#'))), text);
  await assert.rejects(read('#r1=AAAA'), /This link is broken/);
});
