// The browser viewer page in Debian's Chromium, driven through playwright-core for tests and
// benchmarks that run a whole browser session: the page is opened from the pairing server that
// --server names, as a share link opens it (TLS unless the server is on loopback: a secure context
// either way, which WebCrypto and WebCodecs need), and dials that server. A certificate given with
// --cert is trusted by its key's hash.
//
// Usage: node page_driver.mjs --server HOST:PORT [--cert PEM] [--locale TAG]
// Commands come as JSON lines on standard input; each gets one JSON line on standard output, in
// order: {"ok": true, ...} or {"ok": false, "error": text}. The first line out says the page is
// ready ({"ok": true, "ready": true}) or why it is not.
import { chromium } from 'playwright-core';
import { createHash, createPublicKey } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { parseArgs } from 'node:util';
import { chromiumFlags } from './chromium_flags.mjs';

const waitMs = 60000;
// Characters a US keyboard types with Shift held.
const shifted = /[A-Z~!@#$%^&*()_+{}|:"<>?]/;

const { values: options } = parseArgs({
  options: { server: { type: 'string' }, cert: { type: 'string' }, locale: { type: 'string', default: 'en-US' } },
});

function reply(message) {
  process.stdout.write(JSON.stringify(message) + '\n');
}

// The SHA-256 of the certificate's public key, as --ignore-certificate-errors-spki-list takes it.
function spkiHash(file) {
  return createHash('sha256')
    .update(createPublicKey(readFileSync(file)).export({ type: 'spki', format: 'der' }))
    .digest('base64');
}

// Runs in the page before its own modules: the server to dial, and a hold on the data channels the
// page opens, so that a test can close one as a lost channel would.
function beforePage(server) {
  window.rynPairingServer = server;
  window.rynTestChannels = [];
  const create = RTCPeerConnection.prototype.createDataChannel;
  RTCPeerConnection.prototype.createDataChannel = function createAndHold(...args) {
    const channel = create.apply(this, args);
    window.rynTestChannels.push(channel);
    return channel;
  };
}

// What the page shows of its session, without the kept payloads, and where it draws the picture:
// the canvas's box, the size the pictures came at, and the area the canvas lies in.
function viewerState() {
  const { undecoded, ...shown } = window.rynViewer;
  const canvas = document.querySelector('#screen');
  const box = (element) => {
    const { width, height } = element.getBoundingClientRect();
    return { width, height };
  };
  return {
    ...shown,
    notice: document.querySelector('#notice').textContent,
    undecodedCount: undecoded.length,
    drawn: { ...box(canvas), pictureWidth: canvas.width, pictureHeight: canvas.height, area: box(canvas.parentElement) },
  };
}

async function canvasPoint(page, x, y) {
  const box = await page.locator('#screen').boundingBox();
  return [box.x + x * box.width, box.y + y * box.height];
}

const commands = {
  dial: async (page, { id, passcode }) => {
    await page.fill('#id', id);
    await page.fill('#passcode', passcode);
    await page.click('#connect');
    return {};
  },
  state: async (page) => ({ state: await page.evaluate(viewerState) }),
  click: async (page, { x, y }) => {
    const [atX, atY] = await canvasPoint(page, x, y);
    await page.mouse.click(atX, atY);
    return {};
  },
  // Types a line into what has the focus as a person would: Shift held for the characters that need
  // it, and characters no US key gives committed as an input method commits them.
  type: async (page, { text }) => {
    for (const character of text) {
      if (shifted.test(character)) await page.keyboard.press(`Shift+${character}`);
      else await page.keyboard.type(character);
    }
    return {};
  },
  closeChannel: async (page) => ({
    closed: await page.evaluate(() => window.rynTestChannels.filter((channel) => channel.readyState === 'open')
      .map((channel) => channel.close()).length),
  }),
  disconnect: async (page) => {
    await page.click('#disconnect');
    return {};
  },
  screenshot: async (page, { file }) => {
    await page.screenshot({ path: file });
    return {};
  },
  // Loads the page again, as a later visit does: what the page keeps in the browser stays.
  reload: async (page) => {
    await page.reload();
    await page.waitForFunction(() => window.rynViewer?.phase === 'idle', null, { timeout: waitMs });
    return {};
  },
  // The page's storage, read and written as a script of its origin would.
  storage: async (page) => ({ items: await page.evaluate(() => Object.fromEntries(Object.entries(localStorage))) }),
  store: async (page, { key, value }) => {
    await page.evaluate(([name, text]) => localStorage.setItem(name, text), [key, value]);
    return {};
  },
  // The payloads the page could not decode, taken out of its keeping.
  undecoded: async (page) => ({
    items: await page.evaluate(() => window.rynViewer.undecoded.splice(0).map(({ kind, bytes, carrier }) => ({
      kind, carrier, bytes: btoa(Array.from(bytes, (byte) => String.fromCharCode(byte)).join('')),
    }))),
  }),
};

async function openPage() {
  const profile = mkdtempSync(path.join(tmpdir(), 'ryn-chromium-'));
  const args = [...chromiumFlags];
  if (options.cert) args.push(`--ignore-certificate-errors-spki-list=${spkiHash(options.cert)}`);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, args, locale: options.locale,
    viewport: { width: 1000, height: 700 },
  });
  const plain = options.server.startsWith('localhost') || options.server.startsWith('127.0.0.1');
  const page = context.pages()[0] ?? await context.newPage();
  await page.addInitScript(beforePage, options.server);
  await page.goto(`${plain ? 'http' : 'https'}://${options.server}/`);
  await page.waitForFunction(() => window.rynViewer?.phase === 'idle', null, { timeout: waitMs });
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { page, close };
}

let opened;
try {
  opened = await openPage();
  reply({ ok: true, ready: true });
} catch (error) {
  reply({ ok: false, error: String(error) });
  process.exit(1);
}

// One command at a time, in the order they came.
let queue = Promise.resolve();
const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  queue = queue.then(async () => {
    try {
      const command = JSON.parse(line);
      const run = commands[command.op];
      if (!run) throw new Error(`no command "${command.op}"`);
      reply({ ok: true, ...(await run(opened.page, command)) });
    } catch (error) {
      reply({ ok: false, error: String(error) });
    }
  });
});
lines.on('close', async () => {
  await queue;
  await opened.close();
  process.exit(0);
});
