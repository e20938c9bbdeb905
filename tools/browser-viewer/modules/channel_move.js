// Moves the session's bytes onto a WebRTC data channel: the page offers, the host answers, and
// candidates trickle both ways inside `rtcSignal` messages of the session. The channel carries
// the same sealed frames as the relay, cut into pieces of 61,440 bytes (the host reassembles them
// by the frames' own lengths); the relay stays up and takes over whenever the channel is gone.
// Behind a router the page learns its public address from the pairing server's STUN endpoint, as
// the host does, so that the two can reach each other as a punched pipe does. A channel not open
// in time is given up, with the host's reason when it sent one.
import { fromUtf8, utf8 } from './bytes.js';

export const maxPiece = 61440;
// The host gives up on a link that is not open 10 s after the offer reached it and says why; the
// page waits a little longer, from its offer and again from the host's answer, before it gives up
// on its own.
export const giveUpMs = 15000;

export class ChannelMove {
  #pc = null;
  #channel = null;
  #heard = false;
  #opened = false;
  #timer = null;
  #stun;
  #events;

  // stun: the pairing server's STUN endpoint, host:port, or empty for none. events:
  // sendSignal(bytes) through the session, onBytes(bytes) from the channel, onLost(reason) once the
  // channel is gone; the reason (the host's code, or 'no-answer') only when the link never opened.
  constructor(stun, events) {
    this.#stun = stun;
    this.#events = events;
  }

  // False where the browser has no WebRTC.
  async start() {
    if (typeof RTCPeerConnection !== 'function') return false;
    const pc = this.#peerConnection();
    this.#pc = pc;
    this.#waitForTheHost();
    const channel = pc.createDataChannel('ryn', { ordered: true });
    channel.binaryType = 'arraybuffer';
    this.#channel = channel;
    channel.onmessage = (event) => {
      if (!(event.data instanceof ArrayBuffer)) return;
      this.#heard = true;
      this.#events.onBytes(new Uint8Array(event.data));
    };
    channel.onopen = () => {
      this.#opened = true;
      clearTimeout(this.#timer);
    };
    channel.onclosing = channel.onclose = () => this.#lost();
    // Before the channel opened, a failed ICE waits for the host's reason or the page's bound.
    pc.oniceconnectionstatechange = () => {
      if (this.#opened && (pc.iceConnectionState === 'failed' || pc.iceConnectionState === 'closed')) this.#lost();
    };
    pc.onicecandidate = (event) => {
      if (!event.candidate || !event.candidate.candidate) return;
      const { candidate, sdpMLineIndex, sdpMid } = event.candidate;
      this.#signal({ kind: 'ice', candidate, sdpMLineIndex, sdpMid });
    };
    // The offer as created, before any candidate: they all trickle.
    const offer = await pc.createOffer();
    await pc.setLocalDescription(offer);
    this.#signal({ kind: 'offer', sdp: offer.sdp });
    return true;
  }

  // One signal JSON from the host: its answer or one of its candidates.
  async handleSignal(bytes) {
    if (!this.#pc) return;
    let signal;
    try {
      signal = JSON.parse(fromUtf8.decode(bytes));
    } catch {
      return;
    }
    if (signal?.kind === 'failed') {
      this.#giveUp(typeof signal.reason === 'string' ? signal.reason : 'failed');
      return;
    }
    try {
      if (signal.kind === 'answer' && typeof signal.sdp === 'string') {
        // The host's own bound runs from the offer it answered, which may have reached it late.
        this.#waitForTheHost();
        await this.#pc.setRemoteDescription({ type: 'answer', sdp: signal.sdp });
      }
      else if (signal.kind === 'ice' && typeof signal.candidate === 'string')
        await this.#pc.addIceCandidate({ candidate: signal.candidate, sdpMLineIndex: signal.sdpMLineIndex ?? 0, sdpMid: signal.sdpMid });
    } catch {
      // A description or candidate the browser refuses leaves the session on the relay.
    }
  }

  // The page sends by the channel once it is open and the host was heard through it: the host
  // takes the channel's bytes only after its side saw the channel open.
  usable() {
    return this.#channel?.readyState === 'open' && this.#heard;
  }

  // All of one frame or nothing: a piece refused after others went would cut the frame in the
  // channel's byte stream, so the channel is closed then and false tells the caller to use the relay.
  send(frame) {
    if (!this.usable()) return false;
    let sent = 0;
    try {
      for (; sent < frame.length; sent += maxPiece) this.#channel.send(frame.subarray(sent, sent + maxPiece));
      return true;
    } catch {
      if (sent > 0) this.close();
      return false;
    }
  }

  close(reason) {
    this.#channel?.close();
    this.#pc?.close();
    this.#lost(reason);
  }

  // A STUN endpoint the browser will not take (the server's text is not checked here) leaves the
  // page with its own network's addresses rather than without a channel.
  #peerConnection() {
    try {
      if (this.#stun) return new RTCPeerConnection({ iceServers: [{ urls: `stun:${this.#stun}` }] });
    } catch {
      // Falls through to no STUN server.
    }
    return new RTCPeerConnection({ iceServers: [] });
  }

  #waitForTheHost() {
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => this.#giveUp('no-answer'), giveUpMs);
  }

  #giveUp(reason) {
    if (!this.#opened) this.close(reason);
  }

  #signal(object) {
    this.#events.sendSignal(utf8.encode(JSON.stringify(object)));
  }

  #lost(reason) {
    if (!this.#pc) return;
    clearTimeout(this.#timer);
    this.#pc = null;
    this.#heard = false;
    this.#events.onLost(reason);
  }
}
