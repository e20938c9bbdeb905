// The session's security as the host speaks it: the signed greeting, the X25519 agreement, the
// HKDF key schedule with the passcode proof, and ChaCha20-Poly1305 sealing under counter nonces.
// WebCrypto does the curves, HKDF and HMAC; @noble/ciphers, served beside the page, the cipher.
import { chacha20poly1305 } from '@noble/ciphers/chacha.js';
import { concat, digitsOnly, readU64, u64, utf8 } from './bytes.js';
import { Type, encodeFrame } from './frames.js';

const subtle = globalThis.crypto.subtle;

export const helloSize = 163;
const helloVersion = 0x02;
const signatureLabel = utf8.encode('ryndo-hs2');
const labels = {
  auth: utf8.encode('ryndo-auth-v2'),
  viewerToHost: utf8.encode('ryndo-session-c2s-v2'),
  hostToViewer: utf8.encode('ryndo-session-s2c-v2'),
};
const counterSize = 8;
const tagSize = 16;
const minSealedSize = counterSize + tagSize + 1;

// The host's greeting ({ challenge, tag, ephPub, idPub }) when it is a version 2 greeting signed by
// the identity key it carries; null otherwise. Bytes after the 163rd do not count.
export async function verifyHostHello(payload) {
  if (payload.length < helloSize || payload[0] !== helloVersion) return null;
  const idPub = payload.slice(67, 99);
  try {
    const key = await subtle.importKey('raw', idPub, { name: 'Ed25519' }, false, ['verify']);
    const signed = concat(signatureLabel, payload.subarray(0, 99));
    if (!(await subtle.verify({ name: 'Ed25519' }, key, payload.subarray(99, helloSize), signed))) return null;
  } catch {
    return null;
  }
  return {
    challenge: payload.slice(1, 33),
    tag: (payload[33] << 8) | payload[34],
    ephPub: payload.slice(35, 67),
    idPub,
  };
}

// A fresh ephemeral key for one connection: the key and its 32 raw public bytes.
export async function generateEphemeral() {
  const pair = await subtle.generateKey({ name: 'X25519' }, true, ['deriveBits']);
  return { privateKey: pair.privateKey, publicKey: new Uint8Array(await subtle.exportKey('raw', pair.publicKey)) };
}

// The X25519 agreement with the peer's raw key; null when the key is not one the agreement takes
// (a low-order key whose result would be all zeros).
export async function sharedSecret(privateKey, peerPublic) {
  try {
    const peer = await subtle.importKey('raw', peerPublic, { name: 'X25519' }, false, []);
    return new Uint8Array(await subtle.deriveBits({ name: 'X25519', public: peer }, privateKey, 256));
  } catch {
    return null;
  }
}

async function hkdf(ikm, salt, info) {
  const key = await subtle.importKey('raw', ikm, 'HKDF', false, ['deriveBits']);
  return new Uint8Array(await subtle.deriveBits({ name: 'HKDF', hash: 'SHA-256', salt, info }, key, 256));
}

// Input keying material is the shared secret and the UTF-8 of the passcode's and the machine ID's
// digits joined by ":", the salt the host's challenge. The proof is HMAC-SHA256 under the auth key
// of challenge, host ephemeral key, viewer ephemeral key and host identity key.
export async function keySchedule({ sharedSecret: secret, passcode, machineID, challenge, hostEphPub, viewerEphPub, hostIdPub }) {
  const ikm = concat(secret, utf8.encode(`${digitsOnly(passcode)}:${digitsOnly(machineID)}`));
  const authKey = await hkdf(ikm, challenge, labels.auth);
  const hmacKey = await subtle.importKey('raw', authKey, { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
  const transcript = concat(challenge, hostEphPub, viewerEphPub, hostIdPub);
  return {
    proof: new Uint8Array(await subtle.sign('HMAC', hmacKey, transcript)),
    viewerToHost: await hkdf(ikm, challenge, labels.viewerToHost),
    hostToViewer: await hkdf(ikm, challenge, labels.hostToViewer),
  };
}

function nonceFor(counterBytes) {
  return concat(new Uint8Array(4), counterBytes);
}

// An `encrypted` payload: the counter (8 bytes, big-endian), the ciphertext, the 16-byte tag.
export function seal(plaintext, key, counter) {
  const counterBytes = u64(counter);
  return concat(counterBytes, chacha20poly1305(key, nonceFor(counterBytes)).encrypt(plaintext));
}

// { counter, plaintext } of an `encrypted` payload, or null when it is too short or does not open
// under the key. Counter order is the caller's business.
export function open(payload, key) {
  if (payload.length < minSealedSize) return null;
  const counterBytes = payload.subarray(0, counterSize);
  try {
    const plaintext = chacha20poly1305(key, nonceFor(counterBytes)).decrypt(payload.subarray(counterSize));
    return { counter: readU64(payload, 0), plaintext };
  } catch {
    return null;
  }
}

// The whole `encrypted` frame that carries one message sealed.
export function sealFrame(type, payload, key, counter) {
  return encodeFrame(Type.encrypted, seal(encodeFrame(type, payload), key, counter));
}
