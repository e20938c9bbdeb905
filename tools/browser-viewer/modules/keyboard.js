// The keyboard as the host's input messages, the same the desktop viewer sends: a key goes as the
// code of the key that gives its character on a US layout (Apple virtual key codes; the host's
// own layout and modifiers decide what it types), keys that type no character by where they sit,
// the modifier keys as the modifier byte (Super 1, Alt 2, Control 4, Shift 8), and a character no
// key gives, an input method's or a dead key's, as text while no Control, Alt or Super is down.
// Keys are read from a text field out of sight, which the picture gives the focus to: what no key
// sends lands in it as text.
import { concat, u16, utf8 } from './bytes.js';
import { Type } from './frames.js';

const superBit = 1;
const altBit = 2;
const controlBit = 4;
const shiftBit = 8;

const modifierBits = {
  MetaLeft: superBit, MetaRight: superBit, OSLeft: superBit, OSRight: superBit, AltLeft: altBit, AltRight: altBit,
  ControlLeft: controlBit, ControlRight: controlBit, ShiftLeft: shiftBit, ShiftRight: shiftBit,
};

// Each code with the characters its key gives on a US layout, without and with Shift.
const characterKeys = [
  [0x00, 'aA'], [0x01, 'sS'], [0x02, 'dD'], [0x03, 'fF'], [0x04, 'hH'], [0x05, 'gG'], [0x06, 'zZ'], [0x07, 'xX'],
  [0x08, 'cC'], [0x09, 'vV'], [0x0A, '§'], [0x0B, 'bB'], [0x0C, 'qQ'], [0x0D, 'wW'], [0x0E, 'eE'], [0x0F, 'rR'],
  [0x10, 'yY'], [0x11, 'tT'], [0x12, '1!'], [0x13, '2@'], [0x14, '3#'], [0x15, '4$'], [0x16, '6^'], [0x17, '5%'],
  [0x18, '=+'], [0x19, '9('], [0x1A, '7&'], [0x1B, '-_'], [0x1C, '8*'], [0x1D, '0)'], [0x1E, ']}'], [0x1F, 'oO'],
  [0x20, 'uU'], [0x21, '[{'], [0x22, 'iI'], [0x23, 'pP'], [0x25, 'lL'], [0x26, 'jJ'], [0x27, '\'"'], [0x28, 'kK'],
  [0x29, ';:'], [0x2A, '\\|'], [0x2B, ',<'], [0x2C, '/?'], [0x2D, 'nN'], [0x2E, 'mM'], [0x2F, '.>'], [0x31, ' '],
  [0x32, '`~'],
];
const byCharacter = new Map(characterKeys.flatMap(([code, characters]) => [...characters].map((c) => [c, code])));

// Keys that type no character, and the keypad's (which type digits the number row types too), by
// KeyboardEvent.code. Print Screen, Scroll Lock and Pause are F13, F14 and F15, Insert is Help.
const byPosition = {
  Enter: 0x24, Tab: 0x30, Backspace: 0x33, Escape: 0x35, CapsLock: 0x39, F17: 0x40, NumpadDecimal: 0x41,
  NumpadMultiply: 0x43, NumpadAdd: 0x45, NumLock: 0x47, AudioVolumeUp: 0x48, AudioVolumeDown: 0x49,
  AudioVolumeMute: 0x4A, NumpadDivide: 0x4B, NumpadEnter: 0x4C, NumpadSubtract: 0x4E, F18: 0x4F, F19: 0x50,
  NumpadEqual: 0x51, Numpad0: 0x52, Numpad1: 0x53, Numpad2: 0x54, Numpad3: 0x55, Numpad4: 0x56, Numpad5: 0x57,
  Numpad6: 0x58, Numpad7: 0x59, F20: 0x5A, Numpad8: 0x5B, Numpad9: 0x5C, F5: 0x60, F6: 0x61, F7: 0x62, F3: 0x63,
  F8: 0x64, F9: 0x65, F11: 0x67, F13: 0x69, PrintScreen: 0x69, F16: 0x6A, F14: 0x6B, ScrollLock: 0x6B, F10: 0x6D,
  ContextMenu: 0x6E, F12: 0x6F, F15: 0x71, Pause: 0x71, Insert: 0x72, Home: 0x73, PageUp: 0x74, Delete: 0x75,
  F4: 0x76, End: 0x77, F2: 0x78, PageDown: 0x79, F1: 0x7A, ArrowLeft: 0x7B, ArrowRight: 0x7C, ArrowDown: 0x7D,
  ArrowUp: 0x7E,
};

// The code a key press sends, or undefined for one whose character goes as text (or not at all).
export function keyCodeOf({ code, key }) {
  if (code.startsWith('Numpad') || [...key].length !== 1) return byPosition[code];
  return byCharacter.get(key);
}

// send(type, payload) takes each message.
export function attachKeyboard(field, send) {
  const heldModifiers = new Map(); // KeyboardEvent.code -> its bit
  const pressed = new Map();       // KeyboardEvent.code -> the code its press sent
  let sentModifiers = 0;
  const modifierByte = () => [...heldModifiers.values()].reduce((byte, bit) => byte | bit, 0);
  const sendModifiers = () => {
    if (modifierByte() === sentModifiers) return;
    sentModifiers = modifierByte();
    send(Type.modifiers, Uint8Array.of(sentModifiers));
  };
  const sendKey = (code, down) => send(Type.keyEvent, concat(u16(code), Uint8Array.of(down ? 1 : 0)));
  const sendText = (text) => {
    if (text && (modifierByte() & (superBit | altBit | controlBit)) === 0) send(Type.text, utf8.encode(text));
    field.value = '';
  };

  field.addEventListener('keydown', (event) => {
    if (event.isComposing) return;
    const bit = modifierBits[event.code];
    if (bit) {
      event.preventDefault();
      heldModifiers.set(event.code, bit);
      sendModifiers();
      return;
    }
    const code = keyCodeOf(event);
    if (code === undefined) return;
    event.preventDefault();
    // Pressed again while down: the host repeats the key.
    pressed.set(event.code, code);
    sendKey(code, true);
  });
  field.addEventListener('keyup', (event) => {
    if (heldModifiers.delete(event.code)) {
      sendModifiers();
      return;
    }
    if (!pressed.has(event.code)) return;
    sendKey(pressed.get(event.code), false);
    pressed.delete(event.code);
  });
  field.addEventListener('input', (event) => {
    if (!event.isComposing) sendText(event.data);
  });
  field.addEventListener('compositionend', (event) => sendText(event.data));
  // Keys let go elsewhere would stay down on the host.
  field.addEventListener('blur', () => {
    for (const code of pressed.values()) sendKey(code, false);
    pressed.clear();
    heldModifiers.clear();
    sendModifiers();
  });
}
