// The page: dials a host by ID through the pairing server the page came from, runs the session,
// moves it onto a data channel, shows the picture and sends the mouse and the keyboard. What it sees is kept in
// window.rynViewer for whoever drives the page.
import { digitsOnly, u64, utf8 } from './bytes.js';
import { ChannelMove } from './channel_move.js';
import { isValidDeviceID } from './device_id.js';
import { fitInside } from './fit.js';
import { Type } from './frames.js';
import { attachKeyboard } from './keyboard.js';
import { attachMouse } from './mouse.js';
import { DialFailure, callHost, joinSession, pairingUrl, servedFromUrl } from './pairing.js';
import { Session } from './session.js';
import { kickedText, language, t, viaRelayText } from './texts.js';
import { VideoPlayer } from './video.js';

const pingEveryMs = 500;
// What arrives undecoded is kept, the newest this many, for a driver that decodes it elsewhere.
const undecodedKept = 300;

const view = {
  form: document.querySelector('#dial'),
  id: document.querySelector('#id'),
  passcode: document.querySelector('#passcode'),
  connect: document.querySelector('#connect'),
  disconnect: document.querySelector('#disconnect'),
  status: document.querySelector('#status'),
  notice: document.querySelector('#notice'),
  canvas: document.querySelector('#screen'),
  keys: document.querySelector('#keys'),
};

// The pairing server is the one that served the page; a driver may set another before the page
// loads (window.rynPairingServer), a link cannot.
const pairing = globalThis.rynPairingServer ? pairingUrl(globalThis.rynPairingServer) : servedFromUrl(location);

const state = {
  phase: 'idle',
  message: '',
  carrier: 'relay',
  // Why the session stays on the relay: the code of the direct link's failure, or null.
  noDirect: null,
  pictures: { relay: 0, rtc: 0 },
  // The host's video frames as they came by each carrier: how many, their bytes, and when the
  // first and the latest arrived (performance.now()).
  received: { relay: null, rtc: null },
  unsupported: null,
  undecoded: [],
};
globalThis.rynViewer = state;

let session = null;
let channel = null;
// The pairing server's STUN endpoint from the call's ticket, host:port; empty when it named none.
let stun = '';
let player = null;
let pingTimer = null;

// The picture fills the area under the bar, its shape kept, at whatever width the host sends it:
// a narrow picture of a still screen is drawn as large as the one that follows on motion.
function fitPicture() {
  const area = view.canvas.parentElement;
  const { width, height } = fitInside(area.clientWidth, area.clientHeight, view.canvas.width, view.canvas.height);
  view.canvas.style.width = `${width}px`;
  view.canvas.style.height = `${height}px`;
}

function show(phase, message) {
  state.phase = phase;
  state.message = message;
  view.status.textContent = message;
  view.status.dataset.phase = phase;
  const busy = phase !== 'idle' && phase !== 'failed' && phase !== 'ended';
  view.connect.hidden = busy;
  view.disconnect.hidden = !busy;
  view.id.disabled = view.passcode.disabled = busy;
}

function dialFailureText(failure) {
  if (failure.kind === 'network') return t.network + (t[failure.detail] ?? failure.detail);
  return t[failure.kind] ?? t.unavailable;
}

function sessionFailureText(kind, machineID) {
  return kind === 'keyChanged' ? t.keyChanged(machineID) : t[kind] ?? t.lost;
}

function end(phase, message) {
  clearInterval(pingTimer);
  session?.close();
  player?.close();
  session = channel = player = null;
  show(phase, message);
}

function freshTally() {
  return { frames: 0, bytes: 0, firstAt: 0, lastAt: 0 };
}

function tallyFrame(carrier, payload) {
  const tally = state.received[carrier];
  tally.lastAt = performance.now();
  if (tally.frames++ === 0) tally.firstAt = tally.lastAt;
  tally.bytes += payload.length;
}

function sendLinkProfile() {
  const profile = {
    cell: false, constrained: false, mode: 'auto', hevc: false, squeeze: false, fec: false,
    iconHave: [], localCursor: false, viewWidth: Math.round(view.canvas.clientWidth * devicePixelRatio),
  };
  session.send(Type.linkProfile, utf8.encode(JSON.stringify(profile)));
}

function onKeys() {
  show('securing', t.securing);
  sendLinkProfile();
  session.send(Type.requestIDR);
  pingTimer = setInterval(() => session?.send(Type.ping, u64(BigInt(Math.round(performance.now() * 1e6)))), pingEveryMs);
}

function startChannel() {
  if (channel) return;
  const current = session;
  channel = new ChannelMove(stun, {
    sendSignal: (bytes) => current.send(Type.rtcSignal, bytes),
    onBytes: (bytes) => current.receive('rtc', bytes),
    onLost: (reason) => {
      if (session !== current) return;
      state.carrier = 'relay';
      if (reason) state.noDirect = reason;
      if (state.phase === 'connected') show('connected', viaRelayText(state.noDirect));
    },
  });
  current.useChannel(channel);
  channel.start().catch(() => {});
}

function onMessage(type, payload, carrier) {
  switch (type) {
  case Type.hello:
    if (state.phase !== 'connected') show('connected', viaRelayText(state.noDirect));
    startChannel();
    return;
  case Type.awaitingApproval:
    show('awaitingApproval', t.awaitingApproval);
    return;
  case Type.parameters:
    player.parameters(payload);
    return;
  case Type.frame:
    if (carrier === 'rtc' && state.carrier !== 'rtc') {
      state.carrier = 'rtc';
      show('connected', t.viaChannel);
    }
    tallyFrame(carrier, payload);
    player.frame(payload, carrier);
    return;
  case Type.rtcSignal:
    channel?.handleSignal(payload);
    return;
  case Type.kicked:
    end('failed', kickedText(new TextDecoder().decode(payload)));
    return;
  default:
  }
}

async function connect(machineID, passcode) {
  if (!isValidDeviceID(machineID)) {
    show('failed', t.badID);
    return;
  }
  show('calling', t.calling);
  let relay;
  try {
    const ticket = await callHost(pairing, machineID);
    stun = typeof ticket.stun === 'string' ? ticket.stun : '';
    show('joining', t.joining);
    relay = await joinSession(pairing, ticket.session);
  } catch (failure) {
    show('failed', failure instanceof DialFailure ? dialFailureText(failure) : t.lost);
    return;
  }
  state.carrier = 'relay';
  state.noDirect = null;
  state.pictures = { relay: 0, rtc: 0 };
  state.received = { relay: freshTally(), rtc: freshTally() };
  view.notice.textContent = '';
  player = new VideoPlayer(view.canvas, {
    onPicture: (carrier) => ++state.pictures[carrier ?? 'relay'],
    onUnsupported: (codec) => {
      state.unsupported = codec;
      view.notice.textContent = t.noH264(codec);
    },
    onNeedKeyFrame: () => session?.send(Type.requestIDR),
    onResized: fitPicture,
    onUndecoded: (kind, bytes, carrier) => {
      state.undecoded.push({ kind, bytes, carrier });
      state.undecoded.splice(0, Math.max(0, state.undecoded.length - undecodedKept));
    },
  });
  session = new Session({
    machineID,
    passcode,
    relay,
    events: {
      onKeys,
      onMessage,
      onFailure: (kind) => end('failed', sessionFailureText(kind, machineID)),
    },
  });
}

// Ed25519 and X25519 in WebCrypto, and WebCrypto at all (it needs a secure context).
async function cryptoAvailable() {
  try {
    await globalThis.crypto.subtle.generateKey({ name: 'X25519' }, false, ['deriveBits']);
    await globalThis.crypto.subtle.generateKey({ name: 'Ed25519' }, false, ['sign', 'verify']);
    return true;
  } catch {
    return false;
  }
}

function setUp() {
  document.documentElement.lang = language;
  document.title = t.title;
  document.querySelector('#id-label').textContent = t.idLabel;
  document.querySelector('#passcode-label').textContent = t.passcodeLabel;
  view.connect.textContent = t.connect;
  view.disconnect.textContent = t.disconnect;
  view.id.value = digitsOnly(new URLSearchParams(location.search).get('id'));
  view.form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!session) connect(digitsOnly(view.id.value), digitsOnly(view.passcode.value));
  });
  view.disconnect.addEventListener('click', () => end('ended', t.ended));
  // Input goes to whichever session is running, only once its keys exist.
  const sendInput = (type, payload) => session?.send(type, payload);
  attachMouse(view.canvas, sendInput);
  attachKeyboard(view.keys, sendInput);
  // The mouse's own handling keeps a press from moving the focus: the picture hands it on here.
  view.canvas.addEventListener('pointerdown', () => view.keys.focus({ preventScroll: true }));
  new ResizeObserver(fitPicture).observe(view.canvas.parentElement);
  fitPicture();
  show('idle', t.ready);
}

setUp();
if (!(await cryptoAvailable())) {
  show('failed', t.noCrypto);
  view.connect.disabled = true;
}
