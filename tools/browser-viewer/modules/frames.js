// Session frames: a 4-byte big-endian length (type byte and payload), the type byte, the payload.
import { concat, readU32, u32 } from './bytes.js';

export const Type = Object.freeze({
  hello: 0x01, parameters: 0x02, frame: 0x03, pong: 0x04, challenge: 0x05, authFailed: 0x06,
  appList: 0x07, kicked: 0x08, auth: 0x0a, mouseMove: 0x0b, mouseButton: 0x0c, scroll: 0x0d,
  keyEvent: 0x0e, ping: 0x0f, requestIDR: 0x10, text: 0x11, selectDisplay: 0x12, modifiers: 0x13,
  clipboard: 0x14, action: 0x15, authProof: 0x16, encrypted: 0x17, requestApps: 0x18,
  appCommand: 0x19, linkProfile: 0x1a, windowCommand: 0x1b, fileStart: 0x1c, fileData: 0x1d,
  fileEnd: 0x1e, clientStats: 0x1f, inputBatch: 0x20, awaitingApproval: 0x21, cursorShape: 0x22,
  mouseDelta: 0x23, rtcSignal: 0x24, audio: 0x25,
});

const knownTypes = new Set(Object.values(Type));
export const maxFrameLength = 0x800000;

export function encodeFrame(type, payload = new Uint8Array(0)) {
  return concat(u32(payload.length + 1), Uint8Array.of(type), payload);
}

// Cuts frames out of the bytes one carrier brings, in whatever pieces they come.
export class FrameReader {
  #buffer = new Uint8Array(0);

  push(bytes) {
    this.#buffer = this.#buffer.length ? concat(this.#buffer, bytes) : bytes;
  }

  // The next whole frame of a known type ({ type, payload }), null when more bytes are needed;
  // throws on a length no frame can have, which no later byte mends.
  next() {
    for (;;) {
      if (this.#buffer.length < 4) return null;
      const length = readU32(this.#buffer, 0);
      if (length === 0 || length > maxFrameLength) throw new Error('bad frame length');
      if (this.#buffer.length < length + 4) return null;
      const type = this.#buffer[4];
      const payload = this.#buffer.slice(5, length + 4);
      this.#buffer = this.#buffer.subarray(length + 4);
      if (knownTypes.has(type)) return { type, payload };
    }
  }
}

// The one frame a sealed payload holds, or null.
export function onlyFrame(bytes) {
  const reader = new FrameReader();
  reader.push(bytes);
  try {
    return reader.next();
  } catch {
    return null;
  }
}
