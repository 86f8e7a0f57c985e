// @ts-check
// Links that replay a recording: the page's address, then "#r1=" and the whole recording,
// compressed by raw deflate and written in base64url (docs/recordings.md). They are read
// here, in the page only: a fragment never leaves the browser, and what it holds is only
// handed to the game as a recording to replay, which the game's reader checks line by
// line. A link is outside input: it is decoded with bounds on its length and on what it
// inflates to, and nothing in it is run or names anything to load.

export const maxLink = 2000000;               // what browsers take as an address
export const maxRecording = 64 * 1024 * 1024; // what a link may inflate to

/**
 * Whether an address's fragment is meant as a link: "#r" and a format, in any case and
 * with or without its "=" (a fragment that is something else, "#help", is none).
 * @param {string} hash
 */
export const looksLikeLink = (hash) => /^#r(-|\d|=|$)/i.test(hash);
export const holds = looksLikeLink;

/** @param {string} text */
export function fromBase64url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) {
    throw new Error('its text is not base64url');
  }
  const plain = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = new Uint8Array(plain.length);
  for (let i = 0; i < plain.length; i++) bytes[i] = plain.charCodeAt(i);
  return bytes;
}

/** @param {Uint8Array} bytes */
export function toBase64url(bytes) {
  let plain = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    plain += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(plain).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// Reads the stream whole, refusing it once it grows past `limit` bytes.
/** @param {ReadableStream<Uint8Array>} stream @param {number} limit */
async function readAll(stream, limit) {
  const reader = stream.getReader();
  const parts = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      reader.cancel().catch(() => {});
      throw new Error('it inflates to more than ' + limit + ' bytes');
    }
    parts.push(value);
  }
  const all = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return all;
}

// Inflates `packed` (raw deflate), refusing it as soon as it grows past `limit` bytes.
// The input goes in by small slices, each inflated and read before the next: deflate
// makes at most about a thousand bytes of one, so no piece of the output is ever much
// larger than a slice's worth, however much the whole would come to.
const inflateSlice = 1024;
/** @param {Uint8Array} packed @param {number} limit */
export async function inflate(packed, limit) {
  const inflater = new DecompressionStream('deflate-raw');
  const writer = inflater.writable.getWriter();
  let stopped = false;
  const fed = (async () => {
    for (let at = 0; at < packed.length && !stopped; at += inflateSlice) {
      await writer.ready;
      await writer.write(packed.subarray(at, at + inflateSlice));
    }
    if (!stopped) await writer.close();
  })();
  try {
    const out = await readAll(inflater.readable, limit);
    await fed;
    return out;
  } catch (err) {
    stopped = true;
    writer.abort().catch(() => {});
    fed.catch(() => {});
    throw err;
  }
}

// A fragment quoted in a message: its start, never the whole of a long one.
/** @param {string} text */
function quoted(text) {
  return text.length > 40 ? text.slice(0, 40) + '…' : text;
}

// The recording a link's fragment holds, as its bytes exactly (no text decoding: the
// game's reader takes the bytes, as the native program does); null when the fragment is
// no link at all. Throws an Error whose message the page shows for a fragment that looks
// like a link and is not one.
/** @param {string} hash @returns {Promise<Uint8Array | null>} */
export async function read(hash) {
  if (!looksLikeLink(hash)) return null;
  const m = /^#r([0-9]+)=(.*)$/s.exec(hash);
  if (m && m[1].length < 10 && Number(m[1]) > 1) {
    throw new Error('This link was made by a newer version of Rovenda (link format r' + m[1] +
      '); this page replays r1 links only.');
  }
  try {
    if (!m) throw new Error(quoted(hash) + ' is not how a link starts: #r1=');
    if (m[1] !== '1') throw new Error('r' + quoted(m[1]) + ' is no link format');
    if (hash.length > maxLink) throw new Error('it is longer than ' + maxLink + ' characters');
    if (typeof DecompressionStream !== 'function') {
      throw new Error('this browser cannot inflate it (no DecompressionStream)');
    }
    return await inflate(fromBase64url(m[2]), maxRecording);
  } catch (err) {
    throw new Error('This link is broken: it does not hold a recording (' +
      (err instanceof Error ? err.message : err) + ').');
  }
}

// The link that replays `text` on the page at `page` (its address without a fragment).
/** @param {string | Blob} text @param {string} page */
export async function link(text, page) {
  const stream = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  const packed = await readAll(stream, maxLink);
  return page.split('#')[0] + '#r1=' + toBase64url(packed);
}
