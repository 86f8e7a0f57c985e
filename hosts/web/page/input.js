// @ts-check
// What the touch controls and the pads use: each control by its name types its fixed key
// through the module (a paddle control held repeats there); a pad's state goes to the
// module's mapping. The module's tables, not copies of them.

/** The bits of a pad's buttons, in order, as the module numbers them. */
export const padButtons = ['south', 'east', 'west', 'north', 'up', 'down', 'left', 'right'];

export class Input {
  /**
   * @param {() => import('./bridge.js').Bridge | null} bridge the module, once loaded
   * @param {() => number} run the module's run, 0 when there is none
   * @param {() => void} wake wakes the run for what came
   */
  constructor(bridge, run, wake) {
    this.bridge = bridge;
    this.run = run;
    this.wake = wake;
    this.padButtons = padButtons;
    /** @type {(() => void) | null} set by whoever reads the pads, called on the host's tick */
    this.pollPads = null;
  }

  /** The controls, { name, keypad } in the module's order, once it is loaded. */
  get controls() {
    const b = this.bridge();
    return b ? b.controls : [];
  }

  /**
   * Control `name` down or up; false when there is no such control or no run.
   * @param {string} name @param {boolean} down
   */
  control(name, down) {
    const b = this.bridge();
    const i = this.controls.findIndex((c) => c.name === name);
    if (i < 0 || !b || !this.run() || !b.control(this.run(), i, down)) return false;
    this.wake();
    return true;
  }

  /**
   * Pad `index` as it is: buttons a list of padButtons' names (or a bit mask), the left
   * stick's x and y from -1 to 1.
   * @param {number} index @param {number | string[]} buttons @param {number} [x] @param {number} [y]
   */
  pad(index, buttons, x, y) {
    const b = this.bridge();
    if (!b || !this.run()) return;
    let mask = 0;
    if (typeof buttons === 'number') mask = buttons;
    else for (const name of buttons) if (padButtons.includes(name)) mask |= 1 << padButtons.indexOf(name);
    b.pad(this.run(), index, mask, x || 0, y || 0);
    this.wake();
  }

  /** @param {number} index */
  padGone(index) {
    const b = this.bridge();
    if (b && this.run()) b.padGone(this.run(), index);
  }

  /** While a line is typed, the value the pad's up and down chose (1 to 10); else 0. */
  padValue() {
    const b = this.bridge();
    return b && this.run() ? b.padValue(this.run()) : 0;
  }

  lineTyped() {
    const b = this.bridge();
    return b && this.run() ? b.lineTyped(this.run()) : false;
  }
}
