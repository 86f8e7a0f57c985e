// @ts-check
// The score table of a rovenda-server (docs/server.md): its boards (overall, at a skill,
// today's challenge), each row a link that replays the recording in this page, and the
// submission of a kept or just ended game. The server is this page's own origin unless
// the player names another (kept in the browser). Nothing here waits in the game's path:
// a submission runs on its own and says what became of it in the dialog's line and the
// bar's status. What the server sends is shown as text only.

const serverKey = 'rovenda.server';
const nameKey = 'rovenda.player';

const $ = (/** @type {string} */ id) => document.getElementById(id);
const dialog = /** @type {HTMLDialogElement | null} */ ($('table'));
const body = $('table-rows');
const note = $('table-note');
const proves = $('table-proves');
const serverField = /** @type {HTMLInputElement | null} */ ($('table-server'));
const nameField = /** @type {HTMLInputElement | null} */ ($('table-name'));
const skillField = /** @type {HTMLSelectElement | null} */ ($('table-skill-value'));

/** @type {{ pause(): void, status(text: string): void }} */
let hooks = { pause() {}, status() {} };
/** @type {string} the board shown: 'overall', 'skill' or 'daily' */
let board = 'overall';
/** @type {{ text: string, label: string } | null} a submission waiting for the name */
let waiting = null;

/** @param {string} key */
function kept(key) {
  try { return localStorage.getItem(key) || ''; } catch (err) { return ''; }
}
/** @param {string} key @param {string} value */
function keep(key, value) {
  try { localStorage.setItem(key, value); } catch (err) { /* kept for this visit only */ }
}

/** The server's address, without a slash at its end: the page's own origin by default. */
export function serverUrl() {
  const named = kept(serverKey).trim();
  return (named || location.origin).replace(/\/+$/, '');
}

/** @param {number} n */
export function ordinal(n) {
  const tens = n % 100;
  const suffix = tens >= 11 && tens <= 13 ? 'th' : ['th', 'st', 'nd', 'rd'][n % 10] || 'th';
  return n + suffix;
}

/** "1:27.92" @param {number} seconds */
export function timeText(seconds) {
  const hundredths = Math.round(seconds * 100);
  const s = Math.floor(hundredths / 100);
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0') + '.' +
    String(hundredths % 100).padStart(2, '0');
}

/**
 * What a server's answer to a submission says, in a player's words.
 * @param {number} status @param {any} reply
 */
export function submissionText(status, reply) {
  if ((status === 200 || status === 201) && reply && typeof reply.score === 'number') {
    const score = reply.score.toLocaleString('en-US');
    let text = (status === 201 ? 'Verified: ' : 'Already on the table: ') + score + ', ' +
      ordinal(reply.skillRank) + ' at skill ' + reply.skill;
    if (reply.daily) text += ', ' + ordinal(reply.dailyRank) + ' in today\'s challenge';
    return text;
  }
  const reason = reply && typeof reply.error === 'string' ? reply.error : 'the server answered ' + status;
  return 'Not taken: ' + reason;
}

/** @param {string} text */
function say(text) {
  if (note) note.textContent = text;
  hooks.status(text);
  hook.lastSubmission = text;
}

/**
 * Sends a recording to the table; never throws, and says what became of it.
 * @param {string} text the recording @param {string} label what the player calls it
 */
async function send(text, label) {
  const name = kept(nameKey).trim();
  say('Sending ' + label + ' to ' + serverUrl() + '…');
  try {
    const r = await fetch(serverUrl() + '/api/submit?name=' + encodeURIComponent(name), {
      method: 'POST', body: text, headers: { 'Content-Type': 'text/plain' },
    });
    const reply = await r.json().catch(() => null);
    say(label + ': ' + submissionText(r.status, reply));
    if (r.status === 200 || r.status === 201) refresh();
  } catch (err) {
    say(label + ': the table at ' + serverUrl() + ' cannot be reached');
  }
}

/**
 * Submits a recording: at once when the player's name is known, else once it is given
 * in the dialog (asked once, then kept).
 * @param {string} text @param {string} label
 */
export function submit(text, label) {
  if (!kept(nameKey).trim()) {
    waiting = { text, label };
    show();
    say('Your name for the table, then "Keep": ' + label + ' is sent then.');
    if (nameField) nameField.focus();
    return;
  }
  send(text, label);
}

/** @param {any} row */
function rowOf(row) {
  const tr = document.createElement('tr');
  const cells = [String(row.rank), String(row.name), String(row.score), String(row.skill),
    timeText(Number(row.seconds))];
  cells.forEach((c, i) => {
    const td = document.createElement(i === 1 ? 'th' : 'td');
    if (i === 1) td.scope = 'row';
    td.textContent = c;
    tr.appendChild(td);
  });
  const watch = document.createElement('td');
  const a = document.createElement('a');
  const target = row.links && typeof row.links.watch === 'string' ? row.links.watch : '';
  // Only the server's own path: a link is never taken from a row as it stands.
  if (/^\/watch\/[0-9a-f]{64}$/.test(target)) a.href = serverUrl() + target;
  a.textContent = 'Watch';
  a.setAttribute('aria-label', 'Watch the game of ' + row.name + ', ' + row.score);
  watch.appendChild(a);
  tr.appendChild(watch);
  return tr;
}

let asked = 0;  // the boards asked for: an answer to an older question is not shown

/** Reads the board shown from the server into the dialog. */
async function refresh() {
  if (!body) return;
  const mine = ++asked;
  let query = 'limit=100';
  if (board === 'skill') query += '&skill=' + encodeURIComponent(skillField ? skillField.value : '5');
  if (board === 'daily') query += '&daily=today';
  try {
    const r = await fetch(serverUrl() + '/api/boards?' + query);
    const reply = await r.json().catch(() => null);
    if (mine !== asked) return;
    if (!r.ok || !reply || !Array.isArray(reply.rows)) throw new Error(reply && reply.error ? reply.error : 'status ' + r.status);
    body.replaceChildren(...reply.rows.map(rowOf));
    if (proves) proves.textContent = String(reply.proves || '');
    const challenge = reply.challenge;
    const title = $('table-board');
    if (title) {
      title.textContent = board === 'daily' && challenge
        ? 'Today\'s challenge (' + challenge.date + ': time ' + challenge.time + ', skill ' + challenge.skill + ')'
        : String(reply.board);
    }
    const play = $('table-play');
    if (play) play.hidden = board !== 'daily';
    if (!reply.rows.length && note && !note.textContent) note.textContent = 'No game on this board yet.';
    hook.rows = reply.rows.length;
  } catch (err) {
    if (mine !== asked) return;
    body.replaceChildren();
    if (note) note.textContent = 'The table at ' + serverUrl() + ' cannot be read: ' + (err && err.message ? err.message : err);
  }
}

function show() {
  if (!dialog) return;
  hooks.pause();
  if (serverField) serverField.value = kept(serverKey) || '';
  if (serverField) serverField.placeholder = location.origin;
  if (nameField) nameField.value = kept(nameKey);
  if (!dialog.open) dialog.showModal();
  refresh();
}

{
  if (skillField) {
    for (let n = 1; n <= 10; n++) {
      const o = document.createElement('option');
      o.value = o.textContent = String(n);
      skillField.appendChild(o);
    }
    skillField.value = '5';
  }
  const open = $('table-button');
  const games = /** @type {HTMLDialogElement | null} */ ($('games'));
  if (open) {
    open.addEventListener('click', () => {
      if (games && games.open) games.close();
      if (note) note.textContent = '';
      show();
    });
  }
  const close = $('table-close');
  if (close && dialog) close.addEventListener('click', () => dialog.close());
  for (const which of ['overall', 'skill', 'daily']) {
    const b = $('table-' + which);
    if (b) b.addEventListener('click', () => { board = which; if (note) note.textContent = ''; refresh(); });
  }
  if (skillField) skillField.addEventListener('change', () => { board = 'skill'; refresh(); });
  const save = $('table-keep');
  if (save) {
    save.addEventListener('click', () => {
      if (serverField) keep(serverKey, serverField.value.trim());
      if (nameField) keep(nameKey, nameField.value.trim());
      if (waiting && kept(nameKey).trim()) {
        const w = waiting;
        waiting = null;
        send(w.text, w.label);
      }
      refresh();
    });
  }
}

// What the tests read: the last submission's words and the rows shown; and the
// submission itself, as the buttons make it.
const hook = { lastSubmission: '', rows: -1, submit };

/** The table as the page uses it. */
export const table = {
  /** @param {{ pause(): void, status(text: string): void }} h */
  attach(h) { hooks = h; },
  submit, show, serverUrl, hook,
};
