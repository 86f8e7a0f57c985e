// @ts-check
// The rule of the games the page keeps: the last `keptRuns` runs, and the best besides.
// A kept record is outside input (another build, or another page of the same origin, may
// have written it): it is read through `checked`, with bounds.

export const keptRuns = 50;
export const maxText = 64 * 1024 * 1024;  // what a link may inflate to: no kept run is larger

/**
 * A kept run as the list shows it.
 * @typedef {object} KeptRun
 * @property {number} id
 * @property {number} start
 * @property {number | null} score the best game's, null while no game ended
 * @property {number} games
 * @property {number} reads
 * @property {number} seconds
 * @property {boolean} ended
 * @property {number | null} bytes null: kept by a build that did not count
 */

/** @param {unknown} v @param {number} high @returns {v is number} */
const whole = (v, high) => Number.isSafeInteger(v) && /** @type {number} */ (v) >= 0 && /** @type {number} */ (v) <= high;

/**
 * A run as the store holds it, read with bounds; null for what no build of this page
 * wrote.
 * @param {any} r
 * @returns {KeptRun | null}
 */
export function checked(r) {
  if (!r || typeof r !== 'object' || !whole(r.id, 2 ** 52) || !whole(r.start, 2 ** 52)) return null;
  return {
    id: r.id,
    start: r.start,
    score: whole(r.score, 1e9) ? r.score : null,
    games: whole(r.games, 1e9) ? r.games : 0,
    reads: whole(r.reads, 2 ** 52) ? r.reads : 0,
    seconds: typeof r.seconds === 'number' && r.seconds >= 0 && r.seconds < 1e9 ? r.seconds : 0,
    ended: r.ended === true,
    bytes: whole(r.bytes, 4 * maxText) ? r.bytes : null,
  };
}

/** @param {KeptRun} a @param {KeptRun} b */
export const byStart = (a, b) => a.start - b.start || a.id - b.id;

/**
 * The best of `runs` (oldest first): the highest score, the oldest of equals; a run in
 * which no game ended has no score and is never the best.
 * @param {KeptRun[]} runs
 */
export function bestOf(runs) {
  /** @type {KeptRun | null} */
  let best = null;
  for (const r of runs) if (r.score !== null && (best === null || best.score === null || r.score > best.score)) best = r;
  return best;
}

/**
 * The runs to remove: all but the last `last` and the best, the oldest first (the rule
 * of tests/data/keeping_rule.txt, which the window's kept games follow too).
 * @param {KeptRun[]} runs oldest first
 * @param {number} [last]
 * @returns {KeptRun[]}
 */
export function toPrune(runs, last = keptRuns) {
  const best = bestOf(runs);
  const others = runs.filter((r) => r !== best);
  return others.slice(0, Math.max(0, others.length - last));
}
