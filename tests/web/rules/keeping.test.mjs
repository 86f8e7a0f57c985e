// The rule of the kept games: the last 50 runs and the best, read with bounds.
import assert from 'node:assert';
import test from 'node:test';
import { bestOf, checked, keptRuns, toPrune } from '../../../hosts/web/page/keeping.js';

const run = (id, score) => ({ id, start: 1000 + id, score, games: 1, reads: 0, seconds: 1, ended: true, bytes: 10 });
const ids = (runs) => runs.map((r) => r.id);

test('past 50 runs the oldest go, never the best', () => {
  assert.strictEqual(keptRuns, 50);
  const cases = [
    // [what, scores oldest first, the ids pruned]
    ['50 runs: none goes', Array(50).fill(10), []],
    ['51st run: the oldest goes', Array(51).fill(10).map((s, i) => (i === 50 ? 20 : s)), [0]],
    ['the oldest is the best: the next oldest goes', [900].concat(Array(50).fill(10)), [1]],
    ['equal best scores: the oldest of them stays', [10, 900, 900].concat(Array(49).fill(10)), [0, 2]],
    ['a run without a score is never the best', [null, null].concat(Array(50).fill(10)), [0, 1]],
  ];
  for (const [what, scores, pruned] of cases) {
    const runs = scores.map((s, i) => run(i, s));
    assert.deepStrictEqual(ids(toPrune(runs)), pruned, what);
  }
  assert.strictEqual(bestOf([run(1, null), run(2, null)]), null);
});

test('a kept record is read with bounds', () => {
  const good = { id: 7, start: 1700000000000, score: 6800, games: 2, reads: 900, seconds: 61.5, ended: true, bytes: 120 };
  assert.deepStrictEqual(checked(good), good);
  for (const [what, record] of [['no object', null], ['a text id', { ...good, id: 'x' }], ['a negative start', { ...good, start: -1 }],
    ['a fractional id', { ...good, id: 1.5 }]]) {
    assert.strictEqual(checked(record), null, what);
  }
  // What is out of bounds reads as unknown, not as a figure.
  const odd = checked({ ...good, score: 1e9 + 1, games: -1, seconds: Infinity, ended: 'yes', bytes: 2 ** 40 });
  assert.deepStrictEqual([odd.score, odd.games, odd.seconds, odd.ended, odd.bytes], [null, 0, 0, false, null]);
});
