// The rule of the kept games: the last 50 runs and the best besides, read with bounds.
import assert from 'node:assert';
import test from 'node:test';
import { readFileSync } from 'node:fs';
import { bestOf, checked, keptRuns, toPrune } from '../../../hosts/web/page/keeping.js';

const run = (id, score) => ({ id, start: 1000 + id, score, games: 1, reads: 0, seconds: 1, ended: true, bytes: 10 });
const ids = (runs) => runs.map((r) => r.id);

test('past the last 50 runs the oldest go, never the best', () => {
  assert.strictEqual(keptRuns, 50);
  const cases = [
    // [what, scores oldest first, the ids pruned]
    ['50 runs: none goes', Array(50).fill(10), []],
    ['51st run, the best: none goes', Array(51).fill(10).map((s, i) => (i === 50 ? 20 : s)), []],
    ['52 runs, the oldest the best: the next oldest goes', [900].concat(Array(51).fill(10)), [1]],
    ['equal best scores: the oldest of them stays', [10, 900, 900].concat(Array(49).fill(10)), [0]],
    ['a run without a score is never the best', [null, null].concat(Array(51).fill(10)), [0, 1]],
  ];
  for (const [what, scores, pruned] of cases) {
    const runs = scores.map((s, i) => run(i, s));
    assert.deepStrictEqual(ids(toPrune(runs)), pruned, what);
  }
  assert.strictEqual(bestOf([run(1, null), run(2, null)]), null);
});

// The table the window's kept games are held to as well.
test('the shared table of the keeping rule', () => {
  const table = readFileSync(new URL('../../data/keeping_rule.txt', import.meta.url), 'utf8');
  const list = (text) => (text.trim() === '-' ? [] : text.trim().split(/ +/).map(Number));
  let cases = 0;
  for (const line of table.split('\n')) {
    const kept = /^kept-runs (\d+)$/.exec(line);
    if (kept) assert.strictEqual(keptRuns, Number(kept[1]));
    if (!line.startsWith('case ')) continue;
    const [name, last, scores, best, removed] = line.slice(5).split('|').map((f) => f.trim());
    const runs = scores.split(/ +/).map((s, i) => run(i, s === '-' ? null : Number(s)));
    const found = bestOf(runs);
    assert.strictEqual(found === null ? '-' : String(found.id), best, name);
    assert.deepStrictEqual(ids(toPrune(runs, Number(last))), list(removed), name);
    cases++;
  }
  assert.ok(cases > 0, 'no case in the table');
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
