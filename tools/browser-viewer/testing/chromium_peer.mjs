// A browser's side of a WebRTC data channel, played by Debian's Chromium driven through
// playwright-core, for the link's tests. It speaks the JSON lines of the aiortc peer
// (pairing/testing/aiortc_peer.py): commands and the link's signals on standard input, the
// browser's signals and what it saw on standard output; every message is echoed back.
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromiumFlags } from './chromium_flags.mjs';

function emit(message) {
  process.stdout.write(JSON.stringify(message) + '\n');
}

// Runs in the page: one peer connection offering one channel.
function peerInPage() {
  const pc = new RTCPeerConnection({ iceServers: [] });
  let channel = null;
  pc.onicecandidate = (event) => {
    if (event.candidate && event.candidate.candidate) {
      const { candidate, sdpMLineIndex, sdpMid } = event.candidate;
      window.report({ kind: 'ice', candidate, sdpMLineIndex, sdpMid });
    }
  };
  pc.oniceconnectionstatechange = () => window.report({ event: 'ice', state: pc.iceConnectionState });
  window.handle = async (message) => {
    if (message.op === 'offer') {
      channel = pc.createDataChannel('ryn');
      channel.binaryType = 'arraybuffer';
      channel.onopen = () => window.report({ event: 'open' });
      channel.onclosing = () => window.report({ event: 'closing' });
      channel.onclose = () => window.report({ event: 'close' });
      channel.onmessage = (event) => {
        const size = typeof event.data === 'string' ? event.data.length : event.data.byteLength;
        window.report({ event: 'message', size });
        channel.send(event.data);
      };
      // The offer as created, before any candidate: they all trickle.
      const offer = await pc.createOffer();
      await pc.setLocalDescription(offer);
      window.report({ kind: 'offer', sdp: offer.sdp });
    } else if (message.op === 'close') {
      if (channel) channel.close();
      pc.close();
      window.report({ event: 'closed' });
    } else if (message.kind === 'answer') {
      await pc.setRemoteDescription({ type: 'answer', sdp: message.sdp });
    } else if (message.kind === 'ice') {
      const { candidate, sdpMLineIndex, sdpMid } = message;
      await pc.addIceCandidate({ candidate, sdpMLineIndex, sdpMid })
        .catch((error) => window.report({ event: 'error', text: String(error) }));
    }
  };
}

const profile = mkdtempSync(path.join(tmpdir(), 'ryn-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: chromiumFlags,
});
const page = context.pages()[0] ?? await context.newPage();
await page.exposeFunction('report', emit);
await page.evaluate(peerInPage);

// One line at a time, in the order they came.
let queue = Promise.resolve();
const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  let message;
  try {
    message = JSON.parse(line);
  } catch {
    return;
  }
  queue = queue.then(() => page.evaluate((m) => window.handle(m), message)).catch((error) => emit({ event: 'error', text: String(error) }));
});
lines.on('close', async () => {
  await queue;
  await context.close();
  rmSync(profile, { recursive: true, force: true });
  process.exit(0);
});
