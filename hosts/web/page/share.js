// @ts-check
// Links that replay a recording: the page's address, then "#r1=" and the whole recording,
// compressed by raw deflate and written in base64url (docs/recordings.md). They are read
// here, in the page only: a fragment never leaves the browser, and what it holds is only
// handed to the game as a recording to replay, which the game's reader checks line by
// line. A link is outside input: it is decoded with bounds on its length and on what it
// inflates to, and nothing in it is run or names anything to load.

export const maxLink = 2000000;               // what browsers take as an address
export const maxRecording = 64 * 1024 * 1024; // what a link may inflate to

/** Whether an address's fragment is a link's. @param {string} hash */
export const holds = (hash) => /^#r[0-9]+=/.test(hash);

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

// The recording a link's fragment holds; throws an Error whose message the page shows.
/** @param {string} hash @returns {Promise<string | null>} */
export async function read(hash) {
  const m = /^#r([0-9]+)=(.*)$/s.exec(hash);
  if (!m) return null;
  if (Number(m[1]) > 1) {
    throw new Error('This link was made by a newer version of Rovenda (link format r' + m[1] +
      '); this page replays r1 links only.');
  }
  try {
    if (m[1] !== '1') throw new Error('r' + m[1] + ' is no link format');
    if (hash.length > maxLink) throw new Error('it is longer than ' + maxLink + ' characters');
    if (typeof DecompressionStream !== 'function') {
      throw new Error('this browser cannot inflate it (no DecompressionStream)');
    }
    const packed = fromBase64url(m[2]);
    const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
    const bytes = await readAll(stream, maxRecording);
    return new TextDecoder('utf-8').decode(bytes);
  } catch (err) {
    throw new Error('This link is broken: it does not hold a recording (' +
      (err instanceof Error ? err.message : err) + ').');
  }
}

// The link that replays `text` on the page at `page` (its address without a fragment).
/** @param {string} text @param {string} page */
export async function link(text, page) {
  const stream = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  const packed = await readAll(stream, maxLink);
  return page.split('#')[0] + '#r1=' + toBase64url(packed);
}
