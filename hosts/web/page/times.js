// @ts-check
// How the page writes times, lengths and sizes: in the list of kept games, in a replay's
// row, and in the names of the recordings it saves.

/** @param {number} n */
const two = (n) => String(n).padStart(2, '0');

/** A length of play as minutes and seconds ("83:05"), rounded to the second. @param {number} seconds */
export function minutesAndSeconds(seconds) {
  const s = Math.max(0, Math.round(seconds));
  return Math.floor(s / 60) + ':' + two(s % 60);
}

/** A replay's clock from its ticks (30 a second), cut to the whole second. @param {number} ticks */
export function replayClock(ticks) {
  const secs = Math.max(0, Math.floor(ticks / 30));
  return Math.floor(secs / 60) + ':' + two(secs % 60);
}

/** The local time of `ms` as a recording's name has it: 2026-01-04-130501. @param {number} ms */
export function stamp(ms) {
  const t = new Date(ms);
  return t.getFullYear() + '-' + two(t.getMonth() + 1) + '-' + two(t.getDate()) + '-' +
    two(t.getHours()) + two(t.getMinutes()) + two(t.getSeconds());
}

/**
 * The name a recording is saved under: its run's start, then the best game's score when
 * one ended, as the window names its kept games.
 * @param {number} startMs @param {number | null} score
 */
export function recordingName(startMs, score) {
  return 'rovenda-' + stamp(startMs) + (score !== null ? '-' + score : '') + '.rec';
}

/** A size in bytes, in the decimal units a browser shows. @param {number} n */
export function bytesText(n) {
  if (n < 1000) return n + (n === 1 ? ' byte' : ' bytes');
  if (n < 1e6) return (n / 1e3).toFixed(1) + ' kB';
  if (n < 1e9) return (n / 1e6).toFixed(1) + ' MB';
  return (n / 1e9).toFixed(1) + ' GB';
}
