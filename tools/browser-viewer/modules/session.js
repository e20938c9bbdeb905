// One session with a host, as the viewer speaks it: the host's signed greeting, the proof of the
// passcode, then sealed frames both ways. Frames come by two carriers, the relayed WebSocket and,
// once it is open, a WebRTC data channel; the host seals them all under one counter, so each
// carrier keeps a receive counter of its own. The page's own frames go by the channel while it
// is usable and by the relay otherwise.
import { concat } from './bytes.js';
import { FrameReader, Type, encodeFrame, onlyFrame } from './frames.js';
import { generateEphemeral, keySchedule, open, sealFrame, sharedSecret, verifyHostHello } from './security.js';

// Host identity keys this browser has met, by machine ID, kept in the page's storage across
// visits: a host must show the same key every time, as it must to the desktop viewer. The storage
// is the page's origin's, so the server that serves the page is trusted with the pins as it is
// with the page itself. Where the browser refuses storage, the keys last as long as the page.
const pinnedKeys = {
  prefix: 'ryn.hostkey.',
  kept: new Map(),

  storage() {
    try {
      return globalThis.localStorage ?? null;
    } catch {
      return null;
    }
  },

  // The key pinned for the ID, or null; a stored text that is no key counts as none.
  get(machineID) {
    const text = this.storage()?.getItem(this.prefix + machineID) ?? this.kept.get(machineID);
    if (typeof text !== 'string' || !/^[0-9a-f]{64}$/.test(text)) return null;
    return Uint8Array.from(text.match(/../g), (pair) => parseInt(pair, 16));
  },

  set(machineID, key) {
    const text = Array.from(key, (byte) => byte.toString(16).padStart(2, '0')).join('');
    this.kept.set(machineID, text);
    try {
      this.storage()?.setItem(this.prefix + machineID, text);
    } catch {
      // Storage full or refused: the pin lasts as long as the page.
    }
  },
};

function sameBytes(a, b) {
  return a.length === b.length && a.every((byte, index) => byte === b[index]);
}

export class Session {
  #machineID;
  #passcode;
  #events;
  #relay;
  #channel = null;
  #readers = { relay: new FrameReader(), rtc: new FrameReader() };
  #received = Promise.resolve();
  #keys = null;
  #sendCounter = 0n;
  #receiveCounters = { relay: 0n, rtc: 0n };
  #pendingPin = null;
  #over = false;

  // events: onKeys() once the proof is sent, onMessage(type, payload, carrier), onFailure(kind)
  // with kind "badHello", "keyChanged", "keyAgreement", "wrongPasscode", "badFrame", "lost".
  constructor({ machineID, passcode, relay, events }) {
    this.#machineID = machineID;
    this.#passcode = passcode;
    this.#events = events;
    this.#relay = relay;
    relay.binaryType = 'arraybuffer';
    relay.onmessage = (event) => {
      if (event.data instanceof ArrayBuffer) this.receive('relay', new Uint8Array(event.data));
    };
    // Its end is taken after the frames that came before it: a refusal the host sent just before
    // it closed the relay is what the page shows, not the close.
    relay.onclose = () => {
      this.#received = this.#received.then(() => this.#fail('lost'));
    };
  }

  // The data channel the frames may move to (a ChannelMove).
  useChannel(channel) {
    this.#channel = channel;
  }

  // Bytes from one carrier, taken in the order they came.
  receive(carrier, bytes) {
    this.#received = this.#received.then(() => this.#take(carrier, bytes));
  }

  // Seals and sends one message; false before the keys or once the session is over.
  send(type, payload = new Uint8Array(0)) {
    if (!this.#keys || this.#over) return false;
    const frame = sealFrame(type, payload, this.#keys.send, ++this.#sendCounter);
    if (this.#channel?.send(frame)) return true;
    if (this.#relay.readyState !== WebSocket.OPEN) return false;
    this.#relay.send(frame);
    return true;
  }

  close() {
    this.#over = true;
    this.#relay.onclose = null;
    this.#relay.close();
    this.#channel?.close();
  }

  get over() {
    return this.#over;
  }

  async #take(carrier, bytes) {
    if (this.#over) return;
    const reader = this.#readers[carrier];
    reader.push(bytes);
    for (;;) {
      let frame;
      try {
        frame = reader.next();
      } catch {
        // A length no frame can have: the relay's stream is lost; the channel alone goes.
        if (carrier === 'rtc') this.#channel?.close();
        else this.#fail('badFrame');
        return;
      }
      if (!frame || this.#over) return;
      await this.#frame(carrier, frame);
    }
  }

  async #frame(carrier, { type, payload }) {
    if (type === Type.challenge && !this.#keys && carrier === 'relay') await this.#answer(payload);
    else if (type === Type.authFailed) this.#fail('wrongPasscode');
    else if (type === Type.encrypted && this.#keys) this.#opened(carrier, payload);
  }

  #opened(carrier, payload) {
    const opened = open(payload, this.#keys.receive);
    if (!opened || opened.counter <= this.#receiveCounters[carrier]) return;
    // The host seals every frame under one counter, so a frame by the relay sealed after one that
    // came by the channel shows the host has left the channel: it drops its end on any fault of
    // the channel, and this browser need not hear of it. The page's own frames follow it back.
    if (carrier === 'relay' && this.#receiveCounters.rtc > 0n && opened.counter > this.#receiveCounters.rtc)
      this.#channel?.close();
    this.#receiveCounters[carrier] = opened.counter;
    const inner = onlyFrame(opened.plaintext);
    if (!inner) return;
    // The host has shown it holds the session keys: its identity key is pinned.
    if (this.#pendingPin) {
      pinnedKeys.set(this.#machineID, this.#pendingPin);
      this.#pendingPin = null;
    }
    this.#events.onMessage(inner.type, inner.payload, carrier);
  }

  async #answer(challenge) {
    const hello = await verifyHostHello(challenge);
    if (!hello) return this.#fail('badHello');
    const pinned = pinnedKeys.get(this.#machineID);
    if (pinned && !sameBytes(pinned, hello.idPub)) return this.#fail('keyChanged');
    this.#pendingPin = pinned ? null : hello.idPub;
    const own = await generateEphemeral();
    const secret = await sharedSecret(own.privateKey, hello.ephPub);
    if (!secret) return this.#fail('keyAgreement');
    const schedule = await keySchedule({
      sharedSecret: secret,
      passcode: this.#passcode,
      machineID: this.#machineID,
      challenge: hello.challenge,
      hostEphPub: hello.ephPub,
      viewerEphPub: own.publicKey,
      hostIdPub: hello.idPub,
    });
    if (this.#over) return;
    this.#keys = { send: schedule.viewerToHost, receive: schedule.hostToViewer };
    // The proof is the one frame the viewer sends unsealed.
    this.#relay.send(encodeFrame(Type.authProof, concat(own.publicKey, schedule.proof)));
    this.#events.onKeys();
  }

  #fail(kind) {
    if (this.#over) return;
    this.close();
    this.#events.onFailure(kind);
  }
}
