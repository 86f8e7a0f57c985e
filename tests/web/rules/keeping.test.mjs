// The rule of the kept games: the last 50 runs and the best besides, read with bounds.
import assert from 'node:assert';
import test from 'node:test';
import { readFileSync } from 'node:fs';
import { pageModule } from './page_module.mjs';

const { bestOf, byWriting, checked, keptRuns, nextOrder, toPrune } = await pageModule('keeping.js');

const run = (id, score, more = {}) => ({ id, start: 1000 + id, score, games: 1, reads: 0, seconds: 1, ended: true, bytes: 10,
  order: id, recorded: true, ...more });
const ids = (runs) => runs.map((r) => r.id);
const pruned = (runs, strays) => ids(toPrune(runs, strays).runs);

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
  for (const [what, scores, gone] of cases) {
    const runs = scores.map((s, i) => run(i, s));
    assert.deepStrictEqual(pruned(runs), gone, what);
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
    assert.deepStrictEqual(ids(toPrune(runs, 0, Number(last)).runs), list(removed), name);
    cases++;
  }
  assert.ok(cases > 0, 'no case in the table');
});

test('a score its recording does not back is never the best', () => {
  // The highest score of a run whose recording is gone, or empty, proves nothing: it goes
  // as the oldest would, and the best kept is the best with its recording.
  const runs = [run(0, 999999999, { recorded: false }), run(1, 640, { recorded: false, bytes: 0 }), run(2, 500)]
    .concat(Array.from({ length: 50 }, (_, i) => run(3 + i, 10)));
  assert.strictEqual(bestOf(runs).id, 2);
  assert.deepStrictEqual(pruned(runs), [0, 1]);
  // As the store reads it: a record without its recording, or with an empty one.
  assert.strictEqual(checked({ id: 1, start: 1, score: 999999999, bytes: 50 }, false).recorded, false);
  assert.strictEqual(checked({ id: 1, start: 1, score: 640, bytes: 0 }, true).recorded, false);
});

test('the order of writing decides, not the dates the runs claim', () => {
  // Fifty-one runs dated in 2099 were written before a run of today: they are the older.
  const future = Array.from({ length: 51 }, (_, i) => run(i, 10, { start: Date.UTC(2099, 0, 1) + i }));
  const today = run(51, 20, { start: Date.UTC(2027, 0, 4), order: nextOrder(future) });
  assert.strictEqual(today.order, 51);
  const all = future.concat([today]).sort(byWriting);
  assert.deepStrictEqual(pruned(all), [0], 'the oldest written goes, not the run just played');
  // Runs kept before they were numbered came first.
  assert.deepStrictEqual(ids([run(5, 1), run(6, 1, { order: null })].sort(byWriting)), [6, 5]);
  // Records no build wrote (a text id) count as kept and go first.
  assert.deepStrictEqual(toPrune(future, 2), { unreadable: 2, runs: [] });
  assert.deepStrictEqual(ids(toPrune(future.concat([today]), 1).runs), [0]);
  assert.deepStrictEqual(toPrune(future.slice(0, 48), 1), { unreadable: 0, runs: [] });
});

test('a kept record is read with bounds', () => {
  const good = { id: 7, start: 1700000000000, score: 6800, games: 2, reads: 900, seconds: 61.5, ended: true, bytes: 120, order: 3 };
  assert.deepStrictEqual(checked(good), { ...good, recorded: true });
  for (const [what, record] of [['no object', null], ['a text id', { ...good, id: 'x' }], ['a negative start', { ...good, start: -1 }],
    ['a fractional id', { ...good, id: 1.5 }]]) {
    assert.strictEqual(checked(record), null, what);
  }
  // What is out of bounds reads as unknown, not as a figure.
  const odd = checked({ ...good, score: 1e9 + 1, games: -1, seconds: Infinity, ended: 'yes', bytes: 2 ** 40, order: 'x' });
  assert.deepStrictEqual([odd.score, odd.games, odd.seconds, odd.ended, odd.bytes, odd.order], [null, 0, 0, false, null, null]);
});
