// @ts-check
// The scores the bar shows: the last and the best, kept between visits.

const scoresKey = 'rovenda.scores';

/** @returns {{ last: number, best: number } | null} */
function readScores() {
  try {
    const s = JSON.parse(localStorage.getItem(scoresKey) || 'null');
    if (s && Number.isInteger(s.last) && Number.isInteger(s.best)) return s;
  } catch (err) { /* none kept, or storage refused */ }
  return null;
}

/** @param {HTMLElement} line */
export function showScores(line) {
  const s = readScores();
  line.textContent = s ? 'Last ' + s.last + ', best ' + s.best : '';
}

/**
 * The best kept game is another now (the best was deleted): the bar's best follows it,
 * the last stays. `best` null: none is kept.
 * @param {HTMLElement} line @param {number | null} best
 */
export function keepBest(line, best) {
  const s = readScores();
  if (!s) return;
  const kept = { last: s.last, best: best === null ? s.last : best };
  try {
    localStorage.setItem(scoresKey, JSON.stringify(kept));
  } catch (err) { /* shown for this visit only */ }
  line.textContent = 'Last ' + kept.last + ', best ' + kept.best;
}

/** A game ended with `score`. @param {HTMLElement} line @param {number} score */
export function keepScore(line, score) {
  const s = readScores();
  const kept = { last: score, best: Math.max(score, s ? s.best : 0) };
  try {
    localStorage.setItem(scoresKey, JSON.stringify(kept));
  } catch (err) { /* the browser keeps nothing: shown for this visit only */ }
  line.textContent = 'Last ' + kept.last + ', best ' + kept.best;
}
