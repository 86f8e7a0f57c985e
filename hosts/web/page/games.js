// @ts-check
// The games the page keeps, as the window keeps its own: the recording of every run the
// page plays, in this browser's IndexedDB (database "rovenda"), written as the game goes
// so that closing the tab mid-game loses nothing. The best run (the highest score, the
// oldest of equals) is kept always, the rest up to the last 50 runs; a run in which no
// game started is not kept. The "Games" button opens the list, with Replay, Download,
// "Copy link" and Delete (with a few seconds to undo it) for each, and what room the
// games take and whether the browser may clear them. At the first game kept the page
// asks the browser to keep its storage (never waiting for the answer, never more than
// once a week on its own; the list has a button for the player to ask). A kept record is
// outside input too (another build, or another page of the same origin, may have written
// it): it is checked when read, and its text is only ever handed to the recording's
// reader.
import { bestOf, byWriting, checked, keptRuns, maxText, nextOrder, toPrune } from './keeping.js';

/** @typedef {import('./keeping.js').KeptRun} KeptRun */
import { link } from './share.js';
import { bytesText, minutesAndSeconds, recordingName } from './times.js';

const dbName = 'rovenda';
const runsStore = 'runs';          // what the list shows: { id, start, score, games, reads, seconds, ended, bytes }
const textStore = 'recordings';    // the recordings, by the same id, apart: the list reads no text
/** @param {string} id */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));

let opened = null;
function db() {
  if (!opened) {
    opened = new Promise((resolve, reject) => {
      if (!window.indexedDB) return reject(new Error('this browser has no IndexedDB'));
      const request = indexedDB.open(dbName, 1);
      request.onupgradeneeded = () => {
        const d = request.result;
        if (!d.objectStoreNames.contains(runsStore)) d.createObjectStore(runsStore, { keyPath: 'id' });
        if (!d.objectStoreNames.contains(textStore)) d.createObjectStore(textStore);
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error || new Error('the browser refused its storage'));
      request.onblocked = () => reject(new Error('another tab holds an older store open'));
    });
    opened.catch(() => {});
  }
  return opened;
}
const done = (request) => new Promise((resolve, reject) => {
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});
/** @param {IDBTransaction} tx @returns {Promise<void>} */
const finished = (tx) => new Promise((resolve, reject) => {
  tx.oncomplete = () => resolve();
  tx.onerror = () => reject(tx.error);
  tx.onabort = () => reject(tx.error || new Error('the browser gave up writing'));
});

const sizeOf = (text) => new TextEncoder().encode(text).length;

// The runs deleted in this page: a write of the live run still under way when its row
// was deleted does not bring it back (only an undo does).
const deleted = new Set();

// Writes run `meta` with its recording `text`, then removes the runs the keeping rule lets
// go (all but the last `keptRuns` and the best), in one transaction: every run the page
// keeps goes through here.
async function save(meta, text) {
  if (deleted.has(meta.id)) return;
  const d = await db();
  const tx = d.transaction([runsStore, textStore], 'readwrite');
  const ended = finished(tx);
  const runs = tx.objectStore(runsStore);
  const texts = tx.objectStore(textStore);
  // Requests in a transaction run in order: the records and which recordings are kept,
  // then the run written (numbered after every other on its first write), then pruned.
  /** @type {any[]} */
  let raw = [];
  /** @type {Set<IDBValidKey>} */
  let recorded = new Set();
  runs.getAll().onsuccess = (e) => { raw = /** @type {IDBRequest} */ (e.target).result; };
  texts.getAllKeys().onsuccess = (e) => {
    recorded = new Set(/** @type {IDBRequest} */ (e.target).result);
    const kept = raw.map((r) => checked(r, recorded.has(r && r.id)));
    const others = /** @type {KeptRun[]} */ (kept.filter((r) => r && r.id !== meta.id));
    const before = kept.find((r) => r && r.id === meta.id);
    const written = { ...meta, bytes: sizeOf(text), order: before && before.order !== null ? before.order : nextOrder(others) };
    runs.put(written);
    texts.put(text, meta.id);
    const all = others.concat([/** @type {KeptRun} */ (checked(written, written.bytes > 0))]).sort(byWriting);
    const strays = raw.filter((r, i) => kept[i] === null && r && r.id !== undefined);
    const prune = toPrune(all, strays.length);
    for (const r of strays.slice(0, prune.unreadable).concat(prune.runs)) {
      runs.delete(r.id);
      texts.delete(r.id);
    }
  };
  await ended;
}

// Deletes run `id` and its recording in one transaction; resolves to what was deleted
// ({ meta, text }, for an undo), or null if it was not kept.
async function remove(id) {
  deleted.add(id);
  const d = await db();
  const tx = d.transaction([runsStore, textStore], 'readwrite');
  const ended = finished(tx);
  const runs = tx.objectStore(runsStore);
  const texts = tx.objectStore(textStore);
  let meta;
  let text;
  // Requests in a transaction run in order: both are read before they go.
  runs.get(id).onsuccess = (e) => { meta = e.target.result; };
  texts.get(id).onsuccess = (e) => { text = e.target.result; };
  runs.delete(id);
  texts.delete(id);
  try {
    await ended;
  } catch (err) {
    deleted.delete(id);
    throw err;
  }
  return meta && typeof text === 'string' ? { meta, text } : null;
}

// Puts a deleted run back as it was. Nothing is pruned for it: the next game kept
// prunes as usual.
async function restore(gone) {
  deleted.delete(gone.meta.id);
  const d = await db();
  const tx = d.transaction([runsStore, textStore], 'readwrite');
  const ended = finished(tx);
  tx.objectStore(runsStore).put(gone.meta);
  tx.objectStore(textStore).put(gone.text, gone.meta.id);
  await ended;
}

// What the kept recordings come to, in bytes of their text.
async function room(runs) {
  let total = 0;
  const uncounted = [];
  for (const r of runs) {
    if (r.bytes === null) uncounted.push(r.id);
    else total += r.bytes;
  }
  if (uncounted.length) {
    const d = await db();
    const store = d.transaction(textStore).objectStore(textStore);
    const texts = await Promise.all(uncounted.map((id) => done(store.get(id))));
    for (const t of texts) if (typeof t === 'string') total += sizeOf(t);
  }
  return total;
}

/** The runs kept, in the order of writing. @returns {Promise<KeptRun[]>} */
async function list() {
  const d = await db();
  const tx = d.transaction([runsStore, textStore]);
  const [all, keys] = await Promise.all([done(tx.objectStore(runsStore).getAll()), done(tx.objectStore(textStore).getAllKeys())]);
  const recorded = new Set(keys);
  return /** @type {KeptRun[]} */ (all.map((r) => checked(r, recorded.has(r && r.id))).filter(Boolean)).sort(byWriting);
}

async function recordingOf(id) {
  const d = await db();
  const text = await done(d.transaction(textStore).objectStore(textStore).get(id));
  if (typeof text !== 'string' || text.length > maxText || !text.startsWith('rovenda-recording')) {
    throw new Error('the kept recording is missing or damaged');
  }
  return text;
}

// ---- the browser's keeping of the storage ----
// A browser may clear a site's storage when the device runs short of room (some after
// weeks without a visit) unless the site's storage is persisted. Asked for at the first
// game kept in a visit; a browser may ask its user, so the page asks on its own at most
// once a week and never once refused for good ('denied'); the list's button asks at
// the player's word. Nothing waits for the answer: the game is kept meanwhile.
const askAgainAfter = 7 * 86400 * 1000;
const askedKey = 'rovenda.storage-asked';
const storage = () => (navigator.storage && typeof navigator.storage.persist === 'function' &&
  typeof navigator.storage.persisted === 'function' ? navigator.storage : null);
let askedThisVisit = false;

// true, false, or null where the browser does not say.
async function persisted() {
  const s = storage();
  if (!s) return null;
  try {
    return (await s.persisted()) === true;
  } catch (err) {
    return null;
  }
}
function askedLately() {
  try {
    const at = Number(localStorage.getItem(askedKey));
    return at > 0 && Date.now() - at < askAgainAfter;
  } catch (err) {
    return false;
  }
}
async function refusedForGood() {
  try {
    return (await navigator.permissions.query({ name: 'persistent-storage' })).state === 'denied';
  } catch (err) {
    return false;
  }
}
async function ask() {
  try {
    localStorage.setItem(askedKey, String(Date.now()));
  } catch (err) { /* no memory of it: asked again next visit */ }
  try {
    const s = storage();
    return s !== null && (await s.persist()) === true;
  } catch (err) {
    return false;
  }
}
// At a game kept: the first of this visit asks, unless there is no need or it would nag.
function askToKeep() {
  if (askedThisVisit || !storage()) return;
  askedThisVisit = true;
  (async () => {
    if ((await persisted()) !== false || askedLately() || (await refusedForGood())) return;
    await ask();
    showStorage();
  })().catch(() => {});
}

// ---- the run the page plays now ----
// The page tells of its run's events (attach, runStarted ... runEnded); the run is kept
// from its first game on, and written again at each key it takes and each second.
let pageHooks = null;  // { recording(), held(), replay(text, name), pause(), status(text) }
let live = null;       // { meta, kept, writing, again, last }
let lastId = 0;
let warned = false;

// What went wrong with the storage, in words: the browser's own names say little.
/** @param {any} err */
function storageTrouble(err) {
  if (err && err.name === 'QuotaExceededError') {
    return 'the browser\'s storage for this site is full (delete or download kept games to make room)';
  }
  return String(err && err.message ? err.message : err);
}

function newId() {
  lastId = Math.max(Date.now() * 100, lastId + 1);  // unique in this page, in order of start
  return lastId;
}
const readsOf = (text) => {
  const m = /\nend (\d+)\n?$/.exec(text);
  return m ? Number(m[1]) : 0;
};

// Writes the live run now, or once the write under way is done.
function write() {
  if (!live || !live.kept) return;
  if (live.writing) {
    live.again = true;
    return;
  }
  const run = live;
  const text = pageHooks.recording();
  if (!text) return;
  run.meta.reads = readsOf(text);
  // Paused, or waiting at a prompt with no key: nothing new but the length.
  const news = [text, run.meta.score, run.meta.games];
  if (run.written && news.every((v, i) => v === run.written[i]) && run.meta.seconds - run.writtenSeconds < 5) return;
  run.written = news;
  run.writtenSeconds = run.meta.seconds;
  run.writing = save({ ...run.meta }, text).then(askToKeep, (err) => {
    if (!warned) pageHooks.status('This game is not being kept: ' + storageTrouble(err));
    warned = true;
  }).then(() => {
    run.writing = null;
    if (run.again) {
      run.again = false;
      if (live === run) write();
      else save({ ...run.meta }, run.finalText).catch(() => {});
    }
    refresh();
  });
}

function tickClock() {
  if (!live) return;
  const now = performance.now();
  if (!pageHooks.held()) live.meta.seconds += (now - live.last) / 1000;
  live.last = now;
}

setInterval(() => {
  if (!live) return;
  tickClock();
  write();
}, 1000);

const events = {
  attach(hooks) { pageHooks = hooks; },
  // A run starts: a played one is kept from its first game on; a replay is not kept.
  runStarted(replay) {
    live = replay ? null : {
      meta: { id: newId(), start: Date.now(), score: null, games: 0, reads: 0, seconds: 0, ended: false },
      kept: false, writing: null, again: false, last: performance.now(),
    };
  },
  gameStarted() {
    if (!live) return;
    tickClock();
    live.meta.games++;
    live.kept = true;
    write();
  },
  gameEnded(score) {
    if (!live) return;
    if (Number.isSafeInteger(score) && score >= 0 && (live.meta.score === null || score > live.meta.score)) live.meta.score = score;
    write();
  },
  // The run took keys: they are in its recording once this turn is over.
  keysTaken() { if (live && live.kept) setTimeout(write, 0); },
  // The run ended (its recording is whole now); a run in which no game started is
  // not kept.
  runEnded() {
    if (!live) return;
    tickClock();
    const run = live;
    live = null;
    if (!run.kept) return;
    run.meta.ended = true;
    run.finalText = pageHooks.recording();
    run.meta.reads = readsOf(run.finalText);
    if (run.writing) run.again = true;
    else save({ ...run.meta }, run.finalText).catch(() => {}).then(refresh);
  },
  // The page may go away now (hidden, closed): what it played so far is written.
  flush() {
    tickClock();
    write();
  },
};

// ---- the list ----
const dialog = /** @type {HTMLDialogElement} */ ($('games'));
const body = /** @type {HTMLTableSectionElement} */ ($('games-list'));
const note = $('games-note');
const undoBox = $('games-undo');
const undoText = $('games-undo-text');
const undoButton = $('games-undo-button');
const storageText = $('games-storage-text');
const askButton = $('games-ask');
function when(ms) {
  return new Date(ms).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}
// The last deletion, undone by the "Undo" beside its note for `undoSeconds` (longer
// while the button has the focus), or until the list closes or another is deleted.
let undo = null;  // { gone, timer }
function withdrawUndo() {
  if (!undo) return;
  clearTimeout(undo.timer);
  undo = null;
  undoBox.hidden = true;
}
function armUndo() {
  undo.timer = setTimeout(() => {
    if (document.activeElement === undoButton) armUndo();
    else withdrawUndo();
  }, games.undoSeconds * 1000);
}
function offerUndo(gone, name) {
  withdrawUndo();
  undo = { gone };
  undoText.textContent = 'Deleted the game of ' + name + (gone.meta.score == null ? '' : ', score ' + gone.meta.score) + '.';
  undoBox.hidden = false;
  armUndo();
}

async function act(what, r, name) {
  if (what === 'delete') return deleteRun(r, name);
  let text;
  try {
    text = await recordingOf(r.id);
  } catch (err) {
    pageHooks.status('The game of ' + name + ' cannot be read: ' + err.message);
    return;
  }
  if (what === 'replay') {
    dialog.close();
    pageHooks.replay(text, 'the kept game of ' + name, recordingName(r.start, r.score));
  } else if (what === 'download') {
    const url = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = recordingName(r.start, r.score);
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  } else {
    const url = await link(text, location.href);
    games.lastLink = url;
    try {
      await navigator.clipboard.writeText(url);
      note.textContent = 'Link copied: it replays the game of ' + name + '.';
    } catch (err) {
      note.textContent = 'The link to the game of ' + name + ': ' + url;
    }
  }
}

// Deletes a row's run, the focus going on to the row that takes its place (the next
// older, else the newer), and offers its undo.
async function deleteRun(r, name) {
  const row = /** @type {HTMLTableRowElement | null} */ (body.querySelector('tr[data-id="' + r.id + '"]'));
  const rows = Array.from(body.rows);
  const next = row ? rows[rows.indexOf(row) + 1] || rows[rows.indexOf(row) - 1] : null;
  let gone;
  try {
    gone = await remove(r.id);
  } catch (err) {
    note.textContent = 'The game of ' + name + ' could not be deleted: ' + (err && err.message ? err.message : err) + '.';
    return;
  }
  note.textContent = '';
  if (gone) offerUndo(gone, name);
  await bestMayHaveGone(gone);
  await refresh();
  const to = next && body.querySelector('tr[data-id="' + next.dataset.id + '"] button[data-act="delete"]');
  /** @type {HTMLElement} */ (to || (gone ? undoButton : $('games-close'))).focus();
}
// When the best of the kept games goes, the page's best is the best left.
/** @param {{ meta: any } | null} gone */
async function bestMayHaveGone(gone) {
  if (!gone || !pageHooks.bestChanged) return;
  const left = await list();
  const best = bestOf(left);
  const was = checked(gone.meta);
  if (was && was.score !== null && (!best || best.score === null || was.score > best.score)) pageHooks.bestChanged(best ? best.score : null);
}

async function undoDelete() {
  if (!undo) return;
  const { gone } = undo;
  withdrawUndo();
  try {
    await restore(gone);
  } catch (err) {
    note.textContent = 'The game could not be put back: ' + (err && err.message ? err.message : err) + '.';
    return;
  }
  // The best put back is the best again.
  const best = bestOf(await list());
  if (best && best.id === gone.meta.id && pageHooks.bestChanged) pageHooks.bestChanged(best.score);
  await refresh();
  const back = body.querySelector('tr[data-id="' + gone.meta.id + '"] button[data-act="delete"]');
  if (back) /** @type {HTMLElement} */ (back).focus();
}

// What room the games take, and whether the browser may clear them.
async function showStorage(runs) {
  if (!dialog || !dialog.open) return;
  if (!runs) runs = await list();
  const [bytes, kept, estimate] = await Promise.all([room(runs), persisted(),
    navigator.storage && navigator.storage.estimate ? navigator.storage.estimate().catch(() => null) : null]);
  // Nothing kept: nothing to say of keeping.
  if (runs.length === 0) {
    storageText.textContent = '';
    askButton.hidden = true;
    return;
  }
  let text = (runs.length === 1 ? 'One game kept' : runs.length + ' games kept') + ': their recordings take ' + bytesText(bytes) + '.';
  if (estimate && estimate.usage !== undefined && estimate.quota !== undefined && Number.isFinite(estimate.usage) && Number.isFinite(estimate.quota) && estimate.quota > 0) {
    text += ' This site as a whole (the game and its files too) takes ' + bytesText(estimate.usage) + ' of the ' +
      bytesText(estimate.quota) + ' the browser allows it.';
  }
  text += ' ';
  if (kept === true) text += 'The browser keeps them until you delete them or clear this site\'s data.';
  else if (kept === false) text += 'The browser may clear them when the device runs short of room: download the games you mean to keep.';
  else text += 'This browser does not say whether it keeps them for good: download the games you mean to keep.';
  storageText.textContent = text;
  askButton.hidden = kept !== false;
}

// Fills the table, newest first; the focus stays on the row it was in.
async function refresh() {
  if (!dialog || !dialog.open) return;
  let runs;
  try {
    runs = await list();
  } catch (err) {
    body.replaceChildren();
    note.textContent = 'This browser keeps no games here: ' + (err && err.message ? err.message : err) + '.';
    return;
  }
  const active = /** @type {HTMLElement | null} */ (document.activeElement);
  const activeRow = active && body.contains(active) ? active.closest('tr') : null;
  const focused = active && activeRow ? [activeRow.dataset.id, active.dataset.act] : null;
  const best = bestOf(runs);
  body.replaceChildren();
  for (const r of runs.slice().reverse()) {
    const tr = document.createElement('tr');
    tr.dataset.id = String(r.id);
    const playing = live && live.meta.id === r.id;
    const name = when(r.start);
    const cells = [name,
      r.score === null ? '–' : String(r.score) + (r === best ? ' (best)' : ''),
      minutesAndSeconds(r.seconds) + (playing ? ' (playing)' : '')];
    cells.forEach((c, i) => {
      const td = document.createElement(i === 0 ? 'th' : 'td');
      if (i === 0) td.scope = 'row';
      td.textContent = c;
      tr.appendChild(td);
    });
    const actions = document.createElement('td');
    for (const [what, label] of [['replay', 'Replay'], ['download', 'Download'], ['link', 'Copy link'], ['delete', 'Delete']]) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.dataset.act = what;
      b.setAttribute('aria-label', label + ': the game of ' + name + (r.score === null ? '' : ', score ' + r.score));
      // The game under way is still being written: it can be deleted once it ends.
      if (what === 'delete' && playing) {
        b.disabled = true;
        b.title = 'This game is still being played';
      }
      b.addEventListener('click', () => act(what, r, name));
      actions.appendChild(b);
    }
    tr.appendChild(actions);
    body.appendChild(tr);
  }
  if (!runs.length) note.textContent = 'No game kept yet: every game played on this page is kept here.';
  else if ((note.textContent || '').startsWith('No game kept yet')) note.textContent = '';
  if (focused) {
    const again = body.querySelector('tr[data-id="' + focused[0] + '"] button[data-act="' + focused[1] + '"]');
    if (again) /** @type {HTMLElement} */ (again).focus();
  }
  await showStorage(runs).catch(() => {});
}

function show() {
  if (!dialog) return;
  pageHooks.pause();
  note.textContent = '';
  dialog.showModal();
  refresh();
}
{
  const button = $('games-button');
  if (button) button.addEventListener('click', show);
  const close = $('games-close');
  if (close) close.addEventListener('click', () => dialog.close());
  if (dialog) dialog.addEventListener('close', withdrawUndo);
  if (undoButton) undoButton.addEventListener('click', undoDelete);
  if (askButton) {
    askButton.addEventListener('click', async () => {
      if (!storage()) return;
      const granted = await ask();
      note.textContent = granted ? 'The browser will keep the games.' : 'The browser did not agree to keep them for good.';
      showStorage().catch(() => {});
    });
  }
}

/** The games kept: what the page tells of its runs, and the store (tests use it too). */
export const games = { keptRuns, undoSeconds: 10, save, list, remove, restore, recordingOf, bestOf, show, lastLink: /** @type {string | null} */ (null), ...events };
