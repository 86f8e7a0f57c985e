// The links that hold a recording: what is a link, and how a broken one is answered.
import assert from 'node:assert';
import test from 'node:test';
import { pageModule } from './page_module.mjs';

const { fromBase64url, holds, inflate, link, maxRecording, read, toBase64url } = await pageModule('share.js');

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
  for (const hash of ['#r1=abc', '#r1', '#R1=', '#r-1=', '#r', '#r=', '#r99=']) assert.strictEqual(holds(hash), true, hash);
  for (const hash of ['', '#', '#about', '#help', '#rules']) {
    assert.strictEqual(holds(hash), false, hash);
    assert.strictEqual(await read(hash), null, hash);
  }
  const cases = [
    // [fragment, what the message says]
    ['#r2=AAAA', /made by a newer version of Rovenda \(link format r2\)/],
    ['#r0=AAAA', /This link is broken: .*r0 is no link format/],
    ['#R1=AAAA', /This link is broken: .*#R1=AAAA is not how a link starts: #r1=/],
    ['#r-1=AAAA', /This link is broken: .*not how a link starts/],
    ['#r1', /This link is broken: .*not how a link starts/],
    ['#r1=A', /This link is broken: .*not base64url/],
    ['#r1=' + 'A'.repeat(2000001), /longer than 2000000 characters/],
  ];
  for (const [hash, message] of cases) await assert.rejects(read(hash), message, hash.slice(0, 20));
  // A fragment of two million digits is quoted by its start only.
  const long = '#r' + '7'.repeat(2000000);
  await assert.rejects(read(long), (err) => err.message.length < 200 && /#r7{38}… is not how a link starts/.test(err.message));
  await assert.rejects(read(long + '='), (err) => err.message.length < 200);
});

test('a link holds the very bytes it was made of', { skip: !inflatesRaw && 'no raw deflate streams in this node' }, async () => {
  const text = 'rovenda-recording 1\ntime 0 4320000\nkey 0 64\nend 5\n';
  const made = await link(text, 'http://127.0.0.1:1/index.html?speed=2#old');
  assert.match(made, /^http:\/\/127\.0\.0\.1:1\/index\.html\?speed=2#r1=[A-Za-z0-9_-]+$/);
  assert.strictEqual(new TextDecoder().decode(await read(made.slice(made.indexOf('#')))), text);
  // Bytes that are no UTF-8 text, and a byte-order mark, stay the bytes they were.
  const odd = Uint8Array.from([0xEF, 0xBB, 0xBF, 0x72, 0x0A, 0xFF, 0xC3, 0x28, 0x0A]);
  const oddLink = await link(new Blob([odd]), 'http://127.0.0.1:1/');
  assert.deepStrictEqual(await read(oddLink.slice(oddLink.indexOf('#'))), odd);
  await assert.rejects(read('#r1=AAAA'), /This link is broken/);
});

test('a link that inflates past 64 MiB is refused on the way, in pieces', { skip: !inflatesRaw && 'no raw deflate streams in this node' }, async () => {
  const zlib = await import('node:zlib');
  const zeros = (n) => zlib.deflateRawSync(Buffer.alloc(n), { level: 9 });
  const tooMuch = toBase64url(zeros(maxRecording + 1));
  await assert.rejects(read('#r1=' + tooMuch), /inflates to more than 67108864 bytes/);
  // Refused while inflating: what was taken in by then is about what the bound needs,
  // not the whole link (inflated in one go, it would all have been in memory first).
  const packed = zeros(200 * 1024 * 1024);
  let fed = 0;
  const write = WritableStreamDefaultWriter.prototype.write;
  WritableStreamDefaultWriter.prototype.write = function (chunk) {
    fed += chunk.length;
    return write.call(this, chunk);
  };
  try {
    await assert.rejects(inflate(packed, maxRecording), /more than/);
  } finally {
    WritableStreamDefaultWriter.prototype.write = write;
  }
  assert.ok(fed < packed.length / 2, `took ${fed} of ${packed.length} bytes before refusing`);
  const exact = await read('#r1=' + toBase64url(zeros(maxRecording)));
  assert.strictEqual(exact.length, maxRecording);
});
