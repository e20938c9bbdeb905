// The mouse over the picture as the host's input messages: the position as x and y from 0 to 1
// across the picture (at most one move per display frame), the left and right buttons, and the
// wheel in notches (one notch is one unit; up and left are positive).
import { concat, f32 } from './bytes.js';
import { Type } from './frames.js';

const pixelsPerNotch = 100;
const linesPerNotch = 3;

function notches(delta, mode) {
  if (mode === WheelEvent.DOM_DELTA_PIXEL) return delta / pixelsPerNotch;
  if (mode === WheelEvent.DOM_DELTA_LINE) return delta / linesPerNotch;
  return delta;
}

// send(type, payload) takes each message.
export function attachMouse(canvas, send) {
  let pending = null;
  const position = (event) => {
    const box = canvas.getBoundingClientRect();
    const clamp = (value) => Math.min(1, Math.max(0, value));
    return [clamp((event.clientX - box.left) / box.width), clamp((event.clientY - box.top) / box.height)];
  };
  const move = ([x, y]) => send(Type.mouseMove, concat(f32(x), f32(y)));
  canvas.addEventListener('pointermove', (event) => {
    if (pending === null) requestAnimationFrame(() => {
      move(pending);
      pending = null;
    });
    pending = position(event);
  });
  const button = (down) => (event) => {
    if (event.button !== 0 && event.button !== 2) return;
    event.preventDefault();
    if (down) canvas.setPointerCapture(event.pointerId);
    move(position(event));
    send(Type.mouseButton, Uint8Array.of(event.button === 2 ? 1 : 0, down ? 1 : 0));
  };
  canvas.addEventListener('pointerdown', button(true));
  canvas.addEventListener('pointerup', button(false));
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    const dx = -notches(event.deltaX, event.deltaMode);
    const dy = -notches(event.deltaY, event.deltaMode);
    send(Type.scroll, concat(f32(dx), f32(dy)));
  }, { passive: false });
}
