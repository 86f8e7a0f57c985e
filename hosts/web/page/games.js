// The games the page keeps, as the window keeps its own: the recording of every run the
// page plays, in this browser's IndexedDB (database "rovenda"), written as the game goes
// so that closing the tab mid-game loses nothing. The best run (the highest score, the
// oldest of equals) is kept always, the rest up to the last 50 runs; a run in which no
// game started is not kept. The "Games" button opens the list, with Replay, Download and
// "Copy link" for each. A kept record is outside input too (another build, or another
// page of the same origin, may have written it): it is checked when read, and its text
// is only ever handed to the recording's reader.
'use strict';

window.RovendaGames = (() => {
  const keptRuns = 50;
  const maxText = 64 * 1024 * 1024;  // what a link may inflate to: no kept run is larger
  const dbName = 'rovenda';
  const runsStore = 'runs';          // what the list shows: { id, start, score, games, reads, seconds, ended }
  const textStore = 'recordings';    // the recordings, by the same id, apart: the list reads no text
  const $ = (id) => document.getElementById(id);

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
  const finished = (tx) => new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error || new Error('the browser gave up writing'));
  });

  // A run as the store holds it, read with bounds; null for what no build of this page
  // wrote.
  const whole = (v, high) => Number.isSafeInteger(v) && v >= 0 && v <= high;
  function checked(r) {
    if (!r || typeof r !== 'object' || !whole(r.id, 2 ** 52) || !whole(r.start, 2 ** 52)) return null;
    return {
      id: r.id,
      start: r.start,
      score: whole(r.score, 1e9) ? r.score : null,
      games: whole(r.games, 1e9) ? r.games : 0,
      reads: whole(r.reads, 2 ** 52) ? r.reads : 0,
      seconds: typeof r.seconds === 'number' && r.seconds >= 0 && r.seconds < 1e9 ? r.seconds : 0,
      ended: r.ended === true,
    };
  }

  // The best of `runs` (oldest first): the highest score, the oldest of equals; a run in
  // which no game ended has no score and is never the best.
  function bestOf(runs) {
    let best = null;
    for (const r of runs) if (r.score !== null && (!best || r.score > best.score)) best = r;
    return best;
  }
  const byStart = (a, b) => a.start - b.start || a.id - b.id;

  // Writes run `meta` with its recording `text`, then removes the oldest runs until
  // `keptRuns` are left, never the best, in one transaction: every run the page keeps
  // goes through here.
  async function save(meta, text) {
    const d = await db();
    const tx = d.transaction([runsStore, textStore], 'readwrite');
    const ended = finished(tx);
    const runs = tx.objectStore(runsStore);
    const texts = tx.objectStore(textStore);
    runs.put(meta);
    texts.put(text, meta.id);
    runs.getAll().onsuccess = (e) => {
      const all = e.target.result.map(checked).filter(Boolean).sort(byStart);
      const best = bestOf(all);
      let left = all.length;
      for (const r of all) {
        if (left <= keptRuns) break;
        if (r === best) continue;
        runs.delete(r.id);
        texts.delete(r.id);
        left--;
      }
    };
    await ended;
  }

  async function list() {
    const d = await db();
    const all = await done(d.transaction(runsStore).objectStore(runsStore).getAll());
    return all.map(checked).filter(Boolean).sort(byStart);
  }

  async function recordingOf(id) {
    const d = await db();
    const text = await done(d.transaction(textStore).objectStore(textStore).get(id));
    if (typeof text !== 'string' || text.length > maxText || !text.startsWith('rovenda-recording')) {
      throw new Error('the kept recording is missing or damaged');
    }
    return text;
  }

  // ---- the run the page plays now ----
  // The page tells of its run's events (attach, runStarted ... runEnded); the run is kept
  // from its first game on, and written again at each key it takes and each second.
  let pageHooks = null;  // { recording(), held(), replay(text, name), pause(), status(text) }
  let live = null;       // { meta, kept, writing, again, last }
  let lastId = 0;
  let warned = false;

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
    run.writing = save({ ...run.meta }, text).catch((err) => {
      if (!warned) pageHooks.status('This game is not being kept: ' + (err && err.message ? err.message : err));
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
  const dialog = $('games');
  const body = $('games-list');
  const note = $('games-note');
  const pad = (n) => String(n).padStart(2, '0');
  function stamp(ms) {
    const t = new Date(ms);
    return t.getFullYear() + '-' + pad(t.getMonth() + 1) + '-' + pad(t.getDate()) + '-' +
      pad(t.getHours()) + pad(t.getMinutes()) + pad(t.getSeconds());
  }
  function length(seconds) {
    const s = Math.round(seconds);
    return Math.floor(s / 60) + ':' + pad(s % 60);
  }
  function when(ms) {
    return new Date(ms).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
  }

  async function act(what, r, name) {
    let text;
    try {
      text = await recordingOf(r.id);
    } catch (err) {
      pageHooks.status('The game of ' + name + ' cannot be read: ' + err.message);
      return;
    }
    if (what === 'replay') {
      dialog.close();
      pageHooks.replay(text, 'the kept game of ' + name);
    } else if (what === 'download') {
      const url = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
      const a = document.createElement('a');
      a.href = url;
      a.download = 'rovenda-' + stamp(r.start) + (r.score !== null ? '-' + r.score : '') + '.rec';
      a.click();
      setTimeout(() => URL.revokeObjectURL(url), 1000);
    } else {
      const url = await window.rovendaShare.link(text);
      api.lastLink = url;
      try {
        await navigator.clipboard.writeText(url);
        note.textContent = 'Link copied: it replays the game of ' + name + '.';
      } catch (err) {
        note.textContent = 'The link to the game of ' + name + ': ' + url;
      }
    }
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
    const focused = document.activeElement && body.contains(document.activeElement)
      ? [document.activeElement.closest('tr').dataset.id, document.activeElement.dataset.act] : null;
    const best = bestOf(runs);
    body.replaceChildren();
    for (const r of runs.slice().reverse()) {
      const tr = document.createElement('tr');
      tr.dataset.id = String(r.id);
      const playing = live && live.meta.id === r.id;
      const name = when(r.start);
      const cells = [name,
        r.score === null ? '–' : String(r.score) + (r === best ? ' (best)' : ''),
        length(r.seconds) + (playing ? ' (playing)' : '')];
      cells.forEach((c, i) => {
        const td = document.createElement(i === 0 ? 'th' : 'td');
        if (i === 0) td.scope = 'row';
        td.textContent = c;
        tr.appendChild(td);
      });
      const actions = document.createElement('td');
      for (const [what, label] of [['replay', 'Replay'], ['download', 'Download'], ['link', 'Copy link']]) {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = label;
        b.dataset.act = what;
        b.setAttribute('aria-label', label + ': the game of ' + name + (r.score === null ? '' : ', score ' + r.score));
        b.addEventListener('click', () => act(what, r, name));
        actions.appendChild(b);
      }
      tr.appendChild(actions);
      body.appendChild(tr);
    }
    note.textContent = runs.length ? '' : 'No game kept yet: every game played on this page is kept here.';
    if (focused) {
      const again = body.querySelector('tr[data-id="' + focused[0] + '"] button[data-act="' + focused[1] + '"]');
      if (again) again.focus();
    }
  }

  function show() {
    if (!dialog) return;
    pageHooks.pause();
    note.textContent = '';
    dialog.showModal();
    refresh();
  }
  document.addEventListener('DOMContentLoaded', () => {
    const button = $('games-button');
    if (button) button.addEventListener('click', show);
    const close = $('games-close');
    if (close) close.addEventListener('click', () => dialog.close());
  });

  const api = { keptRuns, save, list, recordingOf, bestOf, show, lastLink: null, ...events };
  return api;
})();
