// @ts-check
// The rule of the games the page keeps: the last `keptRuns` runs in the order they were
// first written (not by the dates they claim), and the best besides: the best of those
// whose recording is there, since a score without its recording proves nothing.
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
 * @property {number | null} order when it was first written, among the runs kept; null:
 *   kept by a build that did not number them (those came first)
 * @property {boolean} recorded its recording is kept, and not empty
 */

/** @param {unknown} v @param {number} high @returns {v is number} */
const whole = (v, high) => Number.isSafeInteger(v) && /** @type {number} */ (v) >= 0 && /** @type {number} */ (v) <= high;

/**
 * A run as the store holds it, read with bounds; null for what no build of this page
 * wrote. `recorded`: whether its recording is kept.
 * @param {any} r
 * @param {boolean} [recorded]
 * @returns {KeptRun | null}
 */
export function checked(r, recorded = true) {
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
    order: whole(r.order, 2 ** 52) ? r.order : null,
    recorded: recorded && r.bytes !== 0,
  };
}

/** In the order of writing, the oldest first. @param {KeptRun} a @param {KeptRun} b */
export const byWriting = (a, b) => (a.order === null ? -1 : a.order) - (b.order === null ? -1 : b.order) ||
  a.start - b.start || a.id - b.id;

/** The number the next run written takes: after every run kept. @param {KeptRun[]} runs */
export function nextOrder(runs) {
  return runs.reduce((n, r) => Math.max(n, r.order === null ? 0 : r.order + 1), 0);
}

/**
 * The best of `runs` (oldest first): the highest score, the oldest of equals; a run in
 * which no game ended has no score and is never the best, nor one whose recording is
 * missing or empty.
 * @param {KeptRun[]} runs
 */
export function bestOf(runs) {
  /** @type {KeptRun | null} */
  let best = null;
  for (const r of runs) if (r.score !== null && r.recorded && (best === null || best.score === null || r.score > best.score)) best = r;
  return best;
}

/**
 * What to remove: all but the last `last` runs and the best (the rule of
 * tests/data/keeping_rule.txt, which the window's kept games follow too), counting the
 * records no build of this page wrote (`unreadable` of them) as the oldest: how many of
 * those go, then the runs, the oldest first.
 * @param {KeptRun[]} runs in the order of writing, oldest first
 * @param {number} [unreadable]
 * @param {number} [last]
 * @returns {{ unreadable: number, runs: KeptRun[] }}
 */
export function toPrune(runs, unreadable = 0, last = keptRuns) {
  const best = bestOf(runs);
  const others = runs.filter((r) => r !== best);
  const over = Math.max(0, others.length + unreadable - last);
  const strays = Math.min(unreadable, over);
  return { unreadable: strays, runs: others.slice(0, over - strays) };
}
