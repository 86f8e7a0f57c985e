// @ts-check
// The picture: the frame enlarged by whole numbers without smoothing (every screen pixel
// the same size), which the browser fits to the picture's box smoothly as it composes the
// page, so an edge blends over one line at most. Only the rectangles that changed are
// enlarged, read where the module keeps its frame, into one image of the picture's size
// made once, and handed to the canvases they fall on: a frame makes no garbage, and the
// browser redraws no more of the page than that.
// The picture is a stack of canvases, each a band of the screen's rows: the browser
// copies the whole of a canvas that was drawn on for each frame it sends, so a ball
// moving costs the copy of two or three bands, not of the picture (eight bands cost less
// than ten or five in all: each is also one more surface for the browser to compose).
// Each band's edges are on whole device pixels, so the bands meet without a seam.
// Desynchronized: the canvases go to the screen without waiting for the page's next
// frame, which halves what a frame costs a browser without a GPU.

/** @typedef {import('./bridge.js').Bridge} Bridge */
/** @typedef {import('./bridge.js').Box} Box */
/** @typedef {{ left: number, right: number, bottom: number }} Inset */

const bandRows = 25;  // screen rows a band: eight of them

export class Picture {
  /**
   * @param {HTMLElement} element the picture, where the bands go
   * @param {HTMLElement} stage what it is fitted into
   * @param {{ square: boolean, integerScale: boolean }} shape
   * @param {() => Inset} inset the room the touch controls take from the stage
   * @param {(box: Box, size: { width: number, height: number }) => void} placed
   * @param {() => void} painted
   */
  constructor(element, stage, shape, inset, placed, painted) {
    this.element = element;
    this.stage = stage;
    this.shape = shape;
    this.inset = inset;
    this.placed = placed;
    this.painted = painted;
    /** @type {Bridge | null} */
    this.bridge = null;
    /** @type {{ canvas: HTMLCanvasElement, ctx: CanvasRenderingContext2D }[]} from the top */
    this.bands = [];
    /** @type {{ width: number, height: number, pixels: Uint32Array } | null} the module's frame */
    this.frame = null;
    this.frameAt = 0;
    /** @type {ImageData | null} the picture, enlarged */
    this.image = null;
    this.imageWords = new Uint32Array(0);
    /** @type {Box} where it is shown, in device pixels */
    this.box = { x: 0, y: 0, w: 0, h: 0 };
    this.kx = 1;
    this.ky = 1;
  }

  /** A new module: its frame is another. @param {Bridge | null} bridge */
  attach(bridge) {
    this.bridge = bridge;
    this.frame = null;
  }

  /** Screen pixels x..x+w, y..y+h onto the picture, each kx by ky canvas pixels. */
  paintRect(/** @type {number} */ x, /** @type {number} */ y, /** @type {number} */ w, /** @type {number} */ h) {
    const frame = /** @type {NonNullable<Picture['frame']>} */ (this.frame);
    const image = /** @type {ImageData} */ (this.image);
    const { kx, ky } = this;
    const fw = frame.width;
    const W = fw * kx;
    const pixels = frame.pixels;
    const out = this.imageWords;
    for (let r = y; r < y + h; r++) {
      const line = r * ky * W + x * kx;
      let o = line;
      for (let from = r * fw + x, end = from + w; from < end; from++) {
        const v = pixels[from];
        for (let i = 0; i < kx; i++) out[o++] = v;
      }
      for (let j = 1; j < ky; j++) out.copyWithin(line + j * W, line, line + w * kx);
    }
    for (let i = Math.floor(y / bandRows); i * bandRows < y + h; i++) {
      const top = Math.max(y, i * bandRows);
      const bottom = Math.min(y + h, (i + 1) * bandRows);
      this.bands[i].ctx.putImageData(image, 0, -i * bandRows * ky, x * kx, top * ky, w * kx, (bottom - top) * ky);
    }
  }

  /** Places the picture in the stage for the frame's size and the stage's, and paints it whole. */
  fit() {
    const frame = this.frame;
    if (!frame || !this.bridge) return;
    const dpr = window.devicePixelRatio || 1;
    // The touch controls' room, beside or below the picture, is not the picture's.
    const inset = this.inset();
    const outW = Math.max(1, Math.round((this.stage.clientWidth - inset.left - inset.right) * dpr));
    const outH = Math.max(1, Math.round((this.stage.clientHeight - inset.bottom) * dpr));
    const fw = frame.width;
    const fh = frame.height;
    const box = this.bridge.pictureBox(outW, outH, this.shape.square, this.shape.integerScale);
    box.x += Math.round(inset.left * dpr);
    this.box = box;
    this.kx = Math.max(1, Math.floor(box.w / fw));
    this.ky = Math.max(1, Math.floor(box.h / fh));
    if (!this.image || this.image.width !== fw * this.kx || this.image.height !== fh * this.ky) {
      this.image = new ImageData(fw * this.kx, fh * this.ky);
      this.imageWords = new Uint32Array(this.image.data.buffer);
    }
    const style = this.element.style;
    style.left = box.x / dpr + 'px';
    style.top = box.y / dpr + 'px';
    style.width = box.w / dpr + 'px';
    style.height = box.h / dpr + 'px';
    const count = Math.ceil(fh / bandRows);
    while (this.bands.length < count) {
      const c = document.createElement('canvas');
      this.element.appendChild(c);
      const ctx = /** @type {CanvasRenderingContext2D} */ (c.getContext('2d', { alpha: false, desynchronized: true }));
      this.bands.push({ canvas: c, ctx });
    }
    while (this.bands.length > count) /** @type {{ canvas: HTMLCanvasElement }} */ (this.bands.pop()).canvas.remove();
    for (let i = 0; i < count; i++) {
      const c = this.bands[i].canvas;
      const rows = Math.min(bandRows, fh - i * bandRows);
      if (c.width !== fw * this.kx || c.height !== rows * this.ky) {
        c.width = fw * this.kx;
        c.height = rows * this.ky;
      }
      // Its share of the box, from one whole device pixel to another.
      const top = Math.round(i * bandRows * box.h / fh);
      const bottom = Math.round((i * bandRows + rows) * box.h / fh);
      c.style.top = top / dpr + 'px';
      c.style.width = box.w / dpr + 'px';
      c.style.height = (bottom - top) / dpr + 'px';
    }
    this.placed(box, { width: fw, height: fh });
    this.paintRect(0, 0, fw, fh);
    this.painted();
  }

  /**
   * A frame from the module: RGBA at `at` in its memory, `count` rectangles of it changed
   * (x, y, w, h each, at `rects`), and those are painted at once.
   * @param {number} at @param {number} width @param {number} height @param {number} rects @param {number} count
   */
  show(at, width, height, rects, count) {
    const bridge = /** @type {Bridge} */ (this.bridge);
    const buffer = bridge.heap.buffer;
    const frame = this.frame;
    const resized = !frame || frame.width !== width || frame.height !== height;
    // The memory's buffer is another one after it grows.
    if (!frame || resized || at !== this.frameAt || frame.pixels.buffer !== buffer) {
      this.frame = { width, height, pixels: bridge.pixels(at, width * height) };
      this.frameAt = at;
    }
    if (resized) {
      this.fit();
      return;
    }
    const r = bridge.rects(rects, count);
    for (let i = 0; i < r.length; i += 4) this.paintRect(r[i], r[i + 1], r[i + 2], r[i + 3]);
    this.painted();
  }
}
