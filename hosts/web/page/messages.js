// @ts-check
// The messages over the picture: what matters to the player (an error, the end, the
// pause) is said in the player's words, with the technical line beneath, and the buttons
// that go on.

/** @typedef {[string, () => void][]} Actions */

/** @param {string} id */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));

/**
 * @param {string} kind what the message is for: error, ended, paused
 * @param {string} title
 * @param {string | null | undefined} detail
 * @param {Actions} [actions] each button's label and what it does
 */
export function showMessage(kind, title, detail, actions) {
  const box = $('message');
  box.dataset.kind = kind;
  $('message-title').textContent = title;
  $('message-detail').textContent = detail || '';
  $('message-detail').hidden = !detail;
  const buttons = $('message-actions');
  buttons.replaceChildren();
  for (const [label, act] of actions || []) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      act();
    });
    buttons.appendChild(b);
  }
  box.hidden = false;
  $('cover').hidden = true;
  const first = buttons.querySelector('button');
  if (first) first.focus({ preventScroll: true });
}

export function hideMessage() {
  const box = $('message');
  box.hidden = true;
  delete box.dataset.kind;
}

/** The kind of the message shown, or null when none is. */
export function messageShown() {
  const box = $('message');
  return box.hidden ? null : box.dataset.kind || null;
}
