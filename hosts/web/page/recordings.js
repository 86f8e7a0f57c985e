// @ts-check
// The recordings the page replays, read in pieces as the run asks for them: a chosen
// file, or a download given by `?replay=`. The run's own reader checks every line (4 KiB
// a line, 1 GiB a file at most, as the native program reads a file), and nothing holds a
// recording whole in the page's memory or the module's: a chosen file stays where the
// browser keeps it, and a download's pieces are handed to the browser as a Blob as they
// come (it keeps large ones on disk).
const piece = 1 << 20;          // bytes read from a Blob at once
const keptPieces = 4;           // of those, kept for the readers that follow
const handOver = 8 << 20;       // a download's bytes gathered before they become a Blob
const fileLimit = 2 ** 30;      // as the native reader's
export const stallSeconds = 15;        // a download that sends nothing for so long has stalled

// What the player is told, and the technical line beneath.
export class SourceError extends Error {
  constructor(title, detail) {
    super(title);
    this.title = title;
    this.detail = detail;
  }
}

// Reads pieces of a Blob, keeping the last few: the check and the replay's readers each
// go through the recording in order, so most reads are of a piece just read.
class BlobPieces {
  constructor(blob) {
    this.blob = blob;
    this.pieces = new Map();  // index -> Uint8Array
  }
  // Calls done(bytes) with bytes from `at` (up to the end of its piece), or done(null)
  // when it cannot be read; at once when the piece is kept.
  read(at, done) {
    const index = Math.floor(at / piece);
    const kept = this.pieces.get(index);
    const from = (bytes) => done(bytes.subarray(at - index * piece));
    if (kept) return from(kept);
    this.blob.slice(index * piece, (index + 1) * piece).arrayBuffer().then((buffer) => {
      const bytes = new Uint8Array(buffer);
      this.pieces.set(index, bytes);
      if (this.pieces.size > keptPieces) this.pieces.delete(this.pieces.keys().next().value);
      from(bytes);
    }, () => done(null));
  }
}

// The first bytes, kept to tell the player what a refused file seems to be.
function kindOf(head) {
  if (!head || head.length === 0) return 'empty';
  let odd = 0;
  for (const b of head) {
    if (b === 0) return 'binary';
    if (b < 9 || (b > 13 && b < 32) || b > 126) odd++;
  }
  if (odd > head.length / 10) return 'binary';
  const text = new TextDecoder('latin1').decode(head).trimStart().toLowerCase();
  if (text.startsWith('<')) return 'html';
  if (text.startsWith('rovenda-recording')) return 'recording';
  return 'text';
}

class Source {
  constructor(name) {
    this.name = name;
    this.error = null;    // a SourceError once reading failed
    this.head = null;
    this.closed = false;
  }
  // The bytes from `at` on (up to the end of a piece), null when they cannot be read.
  /** @param {number} at @param {(bytes: Uint8Array | null) => void} done */
  bytesAt(at, done) { done(null); }
  /**
   * The same bytes again, to replay again; null when they cannot be had.
   * @returns {FileSource | null}
   */
  again() { return null; }
  // Copies up to `size` bytes from `at` into the module's memory at `into` and calls
  // done(count), 0 at the end, -1 when it cannot be read (this.error says why).
  readInto(heap, at, into, size, done) {
    if (this.closed) return done(-1);
    this.bytesAt(at, (bytes) => {
      if (bytes === null || this.closed) {
        if (!this.error) this.error = new SourceError('The recording could not be read.', this.name + ': cannot be read');
        return done(-1);
      }
      if (at === 0 && !this.head) this.head = bytes.slice(0, 512);
      const n = Math.min(size, bytes.length);
      heap().set(bytes.subarray(0, n), into);
      done(n);
    });
  }
  kind() { return kindOf(this.head); }
  close() { this.closed = true; }
}

// A file the player chose.
export class FileSource extends Source {
  /**
   * @param {Blob} blob
   * @param {string} name what the page calls it
   * @param {string} [fileName] the name it is saved under again ("Download")
   */
  constructor(blob, name, fileName) {
    super(name);
    this.blob = blob;
    this.fileName = fileName || 'rovenda-replay.rec';
    this.pieces = new BlobPieces(blob);
  }
  // A file too large is refused before a byte of it is read.
  bytesAt(at, done) {
    if (this.blob.size > fileLimit && !this.error)
      this.error = new SourceError('The recording is larger than 1 GiB: too large to replay.',
        this.name + ': the recording is larger than 1 GiB');
    if (this.error) return done(null);
    if (at >= this.blob.size) return done(new Uint8Array(0));
    this.pieces.read(at, done);
  }
  // The same bytes, to replay again.
  again() { return new FileSource(this.blob, this.name, this.fileName); }
}

// A download, read as the run's reader asks for more: a body that never ends or holds
// a line too long is refused when the reader reaches the limit, not after the browser
// has taken it all; a body that stops arriving is given up.
export class DownloadSource extends Source {
  constructor(url) {
    super(url);
    this.url = url;
    this.aborter = new AbortController();
    this.body = null;       // the response's reader, once it answered
    this.started = null;    // the fetch, until it answered
    this.blob = new Blob([]);
    this.gathered = [];     // bytes that came after the Blob's
    this.gatheredSize = 0;
    this.received = 0;
    this.ended = false;
    this.pieces = new BlobPieces(this.blob);
    this.onProgress = null;  // (bytes so far, whether that is all)
  }

  // Sends the request; throws a SourceError when it is not answered with a body.
  async open() {
    let response;
    try {
      response = await fetch(this.url, { signal: this.aborter.signal });
    } catch (err) {
      if (this.closed) throw new SourceError('Stopped.', this.url + ': stopped');
      throw new SourceError('The recording could not be fetched: the server refused it or cannot be reached.',
        this.url + ': ' + (err && err.message ? err.message : err));
    }
    if (!response.ok) {
      const title = response.status === 404 ? 'There is no recording at that address.' : 'The server would not give the recording.';
      throw new SourceError(title, this.url + ': HTTP ' + response.status + (response.statusText ? ' ' + response.statusText : ''));
    }
    const length = Number(response.headers.get('Content-Length'));
    if (length > fileLimit)
      throw new SourceError('The recording is larger than 1 GiB: too large to replay.', this.url + ': the recording is larger than 1 GiB');
    if (!response.body) throw new SourceError('The server would not give the recording.', this.url + ': no body');
    this.body = response.body.getReader();
  }

  bytesAt(at, done) {
    const blobSize = this.blob.size;
    if (at < blobSize) return this.pieces.read(at, done);
    let start = blobSize;
    for (const bytes of this.gathered) {
      if (at < start + bytes.length) return done(bytes.subarray(at - start));
      start += bytes.length;
    }
    if (this.ended) return done(new Uint8Array(0));
    this.more().then(() => this.bytesAt(at, done), (err) => {
      this.error = err;
      done(null);
    });
  }

  // The next piece of the body, given up after `stallSeconds` of silence.
  async more() {
    let timer = 0;
    const stalled = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new SourceError(
        'The recording stopped arriving: nothing came for ' + stallSeconds + ' seconds.',
        this.url + ': no data for ' + stallSeconds + ' s after ' + this.received + ' bytes')), stallSeconds * 1000);
    });
    let got;
    try {
      got = await Promise.race([/** @type {ReadableStreamDefaultReader<Uint8Array>} */ (this.body).read(), stalled]);
    } catch (err) {
      this.cancel();
      if (err instanceof SourceError) throw err;
      throw new SourceError('The recording could not be fetched whole: the connection broke.',
        this.url + ': ' + (err && err.message ? err.message : err) + ' after ' + this.received + ' bytes');
    } finally {
      clearTimeout(timer);
    }
    if (got.done) {
      this.ended = true;
      this.handOver();
      if (this.onProgress) this.onProgress(this.received, true);
      return;
    }
    this.gathered.push(got.value);
    this.gatheredSize += got.value.length;
    this.received += got.value.length;
    if (this.gatheredSize >= handOver) this.handOver();
    if (this.onProgress) this.onProgress(this.received, false);
  }

  handOver() {
    if (!this.gathered.length) return;
    this.blob = new Blob([this.blob, ...this.gathered]);
    this.pieces = new BlobPieces(this.blob);
    this.gathered = [];
    this.gatheredSize = 0;
  }

  cancel() {
    this.aborter.abort();
    if (this.body) this.body.cancel().catch(() => {});
  }
  close() {
    super.close();
    this.cancel();
  }
  // The bytes that came, to replay again once the whole body is here.
  again() {
    if (!this.ended) return null;
    this.handOver();
    const last = this.url.split(/[?#]/)[0].split('/').pop() || '';
    return new FileSource(this.blob, this.url, /\.rec$/i.test(last) ? last : 'rovenda-replay.rec');
  }
}
