// How the page writes lengths, clocks, names and sizes (run with TZ=UTC).
import assert from 'node:assert';
import test from 'node:test';
import { pageModule } from './page_module.mjs';

const { bytesText, minutesAndSeconds, recordingName, replayClock, stamp } = await pageModule('times.js');

test('lengths and clocks', () => {
  for (const [seconds, text] of [[0, '0:00'], [59.4, '0:59'], [59.5, '1:00'], [61, '1:01'], [3599.6, '60:00'], [4985, '83:05']])
    assert.strictEqual(minutesAndSeconds(seconds), text, String(seconds));
  // Ticks at 30 a second, cut to the second shown.
  for (const [ticks, text] of [[0, '0:00'], [29, '0:00'], [1799, '0:59'], [1800, '1:00'], [108000, '60:00']])
    assert.strictEqual(replayClock(ticks), text, String(ticks));
});

test('names of saved recordings', () => {
  assert.strictEqual(process.env.TZ, 'UTC');
  const at = Date.UTC(2027, 0, 4, 9, 5, 7);
  assert.strictEqual(stamp(at), '2027-01-04-090507');
  assert.strictEqual(recordingName(at, 6800), 'rovenda-2027-01-04-090507-6800.rec');
  assert.strictEqual(recordingName(at, 0), 'rovenda-2027-01-04-090507-0.rec');
  assert.strictEqual(recordingName(at, null), 'rovenda-2027-01-04-090507.rec');
});

test('sizes', () => {
  for (const [n, text] of [[0, '0 bytes'], [1, '1 byte'], [999, '999 bytes'], [1000, '1.0 kB'], [123456, '123.5 kB'],
    [999949, '999.9 kB'], [1e6, '1.0 MB'], [2.5e9, '2.5 GB']])
    assert.strictEqual(bytesText(n), text, String(n));
});
