// The browser viewer's session modules checked against the bytes the host's own code makes
// (printed by session_vectors), and the page's texts and picture size: the same checks run in node
// and in Chromium.
import { fitInside } from '../modules/fit.js';
import { FrameReader, Type, encodeFrame, onlyFrame } from '../modules/frames.js';
import { keyCodeOf } from '../modules/keyboard.js';
import { keySchedule, open, seal, sealFrame, sharedSecret, verifyHostHello } from '../modules/security.js';
import { Session } from '../modules/session.js';
import { kickedText, texts, viaRelayText } from '../modules/texts.js';

function fromHex(text) {
  return Uint8Array.from(text.match(/../g) ?? [], (pair) => parseInt(pair, 16));
}

function toHex(bytes) {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function base64url(bytes) {
  return btoa(String.fromCharCode(...bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// WebCrypto takes an X25519 private key in JWK form, not raw.
function importEphemeral(privateKey, publicKey) {
  const jwk = { kty: 'OKP', crv: 'X25519', d: base64url(privateKey), x: base64url(publicKey) };
  return globalThis.crypto.subtle.importKey('jwk', jwk, { name: 'X25519' }, true, ['deriveBits']);
}

// [{ name, ok, detail }] for every check.
export async function runChecks(vectors) {
  const results = [];
  const check = (name, ok, detail = '') => results.push({ name, ok: Boolean(ok), detail });
  const same = (name, actual, expected) => {
    const [a, e] = [toHex(actual ?? []), expected];
    check(name, a === e, a === e ? '' : `${a.slice(0, 64)} instead of ${e.slice(0, 64)}`);
  };

  const hello = await verifyHostHello(fromHex(vectors.hello));
  check('greeting verified', hello);
  if (hello) {
    same('greeting challenge', hello.challenge, vectors.challenge);
    check('greeting tag', hello.tag === vectors.tag, String(hello.tag));
    same('greeting ephemeral key', hello.ephPub, vectors.hostEphemeralPublic);
    same('greeting identity key', hello.idPub, vectors.identityPublic);
  }
  const longer = new Uint8Array([...fromHex(vectors.hello), 0x55]);
  check('a greeting with a byte more is verified', await verifyHostHello(longer));
  for (const [index, bad] of vectors.badHellos.entries())
    check(`changed greeting ${index} refused`, (await verifyHostHello(fromHex(bad))) === null);

  const viewerKey = await importEphemeral(fromHex(vectors.viewerEphemeralPrivate), fromHex(vectors.viewerEphemeralPublic));
  const secret = await sharedSecret(viewerKey, fromHex(vectors.hostEphemeralPublic));
  same('shared secret', secret, vectors.sharedSecret);
  check('a low-order key gives no secret', (await sharedSecret(viewerKey, new Uint8Array(32))) === null);

  const schedule = await keySchedule({
    sharedSecret: fromHex(vectors.sharedSecret),
    passcode: vectors.passcode,
    machineID: vectors.machineID,
    challenge: fromHex(vectors.challenge),
    hostEphPub: fromHex(vectors.hostEphemeralPublic),
    viewerEphPub: fromHex(vectors.viewerEphemeralPublic),
    hostIdPub: fromHex(vectors.identityPublic),
  });
  same('proof', schedule.proof, vectors.proof);
  same('viewer-to-host key', schedule.viewerToHost, vectors.viewerToHost);
  same('host-to-viewer key', schedule.hostToViewer, vectors.hostToViewer);

  for (const sealed of vectors.sealed) {
    const key = schedule[sealed.key];
    const other = sealed.key === 'viewerToHost' ? schedule.hostToViewer : schedule.viewerToHost;
    const counter = BigInt(sealed.counter);
    const frame = fromHex(sealed.frame);
    const payload = fromHex(sealed.payload);
    const label = `${sealed.key} ${sealed.counter}`;
    same(`sealed ${label}`, seal(frame, key, counter), sealed.payload);
    const message = onlyFrame(frame);
    same(`encrypted frame ${label}`, sealFrame(message.type, message.payload, key, counter), sealed.encryptedFrame);
    const opened = open(payload, key);
    check(`opened ${label}`, opened && opened.counter === counter && toHex(opened.plaintext) === sealed.frame);
    check(`${label} refused under the other key`, open(payload, other) === null);
    const tampered = payload.slice();
    tampered[tampered.length - 20] ^= 1;
    check(`${label} refused when changed`, open(tampered, key) === null);
    check(`${label} refused when cut to 24 bytes`, open(payload.subarray(0, 24), key) === null);

    // Over a data channel a frame comes in pieces of 61,440 bytes.
    const reader = new FrameReader();
    const whole = fromHex(sealed.encryptedFrame);
    const frames = [];
    for (let at = 0; at < whole.length; at += 61440) {
      reader.push(whole.subarray(at, at + 61440));
      for (let next = reader.next(); next; next = reader.next()) frames.push(next);
    }
    check(`${label} whole again from its pieces`, frames.length === 1 && toHex(frames[0].payload) === toHex(whole.subarray(5)));
  }

  // A character's key goes by the code the host plays it by; one no key gives goes as text.
  for (let point = 0x20; point <= 0xff; ++point) {
    const key = String.fromCharCode(point);
    const code = keyCodeOf({ code: 'KeyA', key });
    check(`key code of "${key}"`, code === vectors.keyCodes[key], `${code} instead of ${vectors.keyCodes[key]}`);
  }
  // The host refuses the code and closes the relay at once: the refusal is the failure told, once.
  const failures = [];
  const relay = { send() {}, close() {} };
  new Session({
    machineID: vectors.machineID,
    passcode: '000000',
    relay,
    events: { onKeys() {}, onMessage() {}, onFailure: (kind) => failures.push(kind) },
  });
  relay.onmessage({ data: encodeFrame(Type.authFailed).slice().buffer });
  relay.onclose();
  await new Promise((resolve) => setTimeout(resolve, 0));
  check('a refusal just before the close is the failure told', failures.join() === 'wrongPasscode', failures.join());

  // The host's reason for ending a session reads as words in each language, never as its code:
  // the ones it sends by their own text, any other as the general one.
  const known = { 'khach-khac-vao': 'kickedReplaced', 'may-dang-ban': 'kickedBusy', 'chu-may-ngat': 'kickedByOwner',
    'tu-noi-chinh-minh': 'selfConnection' };
  for (const [language, table] of Object.entries(texts)) {
    for (const reason of [...Object.keys(known), '', 'ma-moi-chua-biet', '__proto__', 'constructor']) {
      const shown = kickedText(reason, table);
      const expected = table[Object.hasOwn(known, reason) ? known[reason] : 'kicked'];
      check(`${language} text of the end "${reason}"`, typeof shown === 'string' && shown === expected
        && (reason === '' || !shown.includes(reason)), String(shown));
    }
  }

  // Why the session stays on the relay reads as words in each language, never as the code: the
  // codes the host and the page give by their own text, any other as the general one.
  const noDirect = ['no-webrtc', 'no-candidates', 'no-public-address', 'host-no-public-address',
    'viewer-no-public-address', 'blocked', 'not-opened', 'no-answer'];
  for (const [language, table] of Object.entries(texts)) {
    check(`${language} relay line without a reason`, viaRelayText(null, table) === table.viaRelay);
    const reasons = new Set();
    for (const reason of [...noDirect, 'failed', 'ma-moi', '__proto__', 'constructor']) {
      const shown = viaRelayText(reason, table);
      const why = Object.hasOwn(table.noDirect, reason) ? table.noDirect[reason] : table.noDirectOther;
      reasons.add(why);
      check(`${language} relay line for "${reason}"`, typeof shown === 'string' && shown === table.viaRelayWhy(why)
        && typeof why === 'string' && !shown.includes(reason), String(shown));
    }
    check(`${language} reasons told apart`, reasons.size === noDirect.length + 1, String(reasons.size));
  }

  // A picture is drawn as large as its area lets it, its shape kept, whatever size it came at.
  const fits = [
    [[1000, 640, 800, 450], [1000, 562.5]],
    [[1000, 640, 1920, 1080], [1000, 562.5]],
    [[1000, 640, 640, 480], [853.333, 640]],
    [[400, 900, 1920, 1080], [400, 225]],
    [[1000, 640, 0, 0], [0, 0]],
    [[0, 640, 800, 450], [0, 0]],
  ];
  for (const [[areaWidth, areaHeight, width, height], [fitWidth, fitHeight]] of fits) {
    const fitted = fitInside(areaWidth, areaHeight, width, height);
    check(`${width}x${height} in ${areaWidth}x${areaHeight}`,
      Math.abs(fitted.width - fitWidth) < 0.01 && Math.abs(fitted.height - fitHeight) < 0.01,
      `${fitted.width}x${fitted.height}`);
  }
  return results;
}
