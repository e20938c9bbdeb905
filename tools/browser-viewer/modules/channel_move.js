// Moves the session's bytes onto a WebRTC data channel: the page offers, the host answers, and
// candidates trickle both ways inside `rtcSignal` messages of the session. The channel carries
// the same sealed frames as the relay, cut into pieces of 61,440 bytes (the host reassembles them
// by the frames' own lengths); the relay stays up and takes over whenever the channel is gone.
import { fromUtf8, utf8 } from './bytes.js';

export const maxPiece = 61440;

export class ChannelMove {
  #pc = null;
  #channel = null;
  #heard = false;
  #events;

  // events: sendSignal(bytes) through the session, onBytes(bytes) from the channel, onLost() once
  // the channel is gone.
  constructor(events) {
    this.#events = events;
  }

  // False where the browser has no WebRTC.
  async start() {
    if (typeof RTCPeerConnection !== 'function') return false;
    const pc = new RTCPeerConnection({ iceServers: [] });
    this.#pc = pc;
    const channel = pc.createDataChannel('ryn', { ordered: true });
    channel.binaryType = 'arraybuffer';
    this.#channel = channel;
    channel.onmessage = (event) => {
      if (!(event.data instanceof ArrayBuffer)) return;
      this.#heard = true;
      this.#events.onBytes(new Uint8Array(event.data));
    };
    channel.onclosing = channel.onclose = () => this.#lost();
    pc.oniceconnectionstatechange = () => {
      if (pc.iceConnectionState === 'failed' || pc.iceConnectionState === 'closed') this.#lost();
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
    try {
      if (signal.kind === 'answer' && typeof signal.sdp === 'string')
        await this.#pc.setRemoteDescription({ type: 'answer', sdp: signal.sdp });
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

  close() {
    this.#channel?.close();
    this.#pc?.close();
    this.#lost();
  }

  #signal(object) {
    this.#events.sendSignal(utf8.encode(JSON.stringify(object)));
  }

  #lost() {
    if (!this.#pc) return;
    this.#pc = null;
    this.#heard = false;
    this.#events.onLost();
  }
}
