// The page as the pairing server serves it: a share link opened in Debian's Chromium, from the
// server's plain loopback listener and from its TLS one (a certificate made here, trusted by its
// key's hash), fills in the ID, and the page dials the server it came from, which answers that no
// host has that ID; the page's Content-Security-Policy blocks nothing of it on the way. Usage:
// node served_page_check.mjs <ryn-pairing-server>
import { execFileSync, spawn } from 'node:child_process';
import { createHash, createPublicKey } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromiumFlags } from './chromium_flags.mjs';

const waitMs = 60000;

if (!existsSync('/usr/bin/chromium')) {
  console.log('SKIP: Debian\'s chromium is not installed (scripts/setup installs it)');
  process.exit(0);
}

const folder = mkdtempSync(path.join(tmpdir(), 'ryn-served-page-'));
const file = (name) => path.join(folder, name);
execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
  '-keyout', file('server.key'), '-out', file('server.pem'), '-days', '2', '-subj', '/CN=127.0.0.2',
  '-addext', 'subjectAltName=IP:127.0.0.2'], { stdio: 'ignore' });
const spki = createHash('sha256')
  .update(createPublicKey(readFileSync(file('server.pem'))).export({ type: 'spki', format: 'der' }))
  .digest('base64');

function startServer() {
  return spawn(process.argv[2], ['--listen', '127.0.0.1:0', '--listen-tls', '127.0.0.2:0',
    '--cert', file('server.pem'), '--key', file('server.key'), '--probe-port', '0', '--log', file('server.log'),
    '--data', file('bindings.db')]);
}

// The server's page addresses, from what it prints once it listens.
function pagesOf(server) {
  return new Promise((resolve, reject) => {
    let printed = '';
    const timer = setTimeout(() => reject(new Error(`the server did not start: ${printed}`)), waitMs);
    server.on('exit', (code) => reject(new Error(`the server ended with ${code}: ${printed}`)));
    server.stdout.on('data', (bytes) => {
      printed += bytes;
      if (!printed.includes('probe udp')) return;
      clearTimeout(timer);
      resolve([...printed.matchAll(/^page (\S+)$/gm)].map((match) => match[1]));
    });
  });
}

// Stopped and gone before this process ends: a server left behind would outlive the test.
function stop(server) {
  if (server.exitCode !== null || server.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const force = setTimeout(() => server.kill('SIGKILL'), waitMs / 6);
    server.once('exit', () => { clearTimeout(force); resolve(); });
    server.kill('SIGTERM');
  });
}

async function shareLink(context, origin) {
  const page = await context.newPage();
  // The page's Content-Security-Policy must leave everything it does alone.
  const blocked = [];
  page.on('console', (message) => {
    if (/Content Security Policy/i.test(message.text())) blocked.push(message.text());
  });
  await page.goto(`${origin}?id=123%20456%20782`);
  await page.waitForFunction(() => window.rynViewer?.phase !== undefined, null, { timeout: waitMs });
  const problems = [];
  const ready = await page.evaluate(() => window.rynViewer.phase);
  if (ready !== 'idle') problems.push(`the page is ${ready}, not ready to dial`);
  if (!(await page.evaluate(() => window.isSecureContext))) problems.push('the page is no secure context');
  const id = await page.inputValue('#id');
  if (id !== '123456782') problems.push(`the ID field holds "${id}"`);
  await page.fill('#passcode', '123456');
  await page.click('#connect');
  await page.waitForFunction(() => window.rynViewer.phase === 'failed', null, { timeout: waitMs });
  const shown = await page.evaluate(() => window.rynViewer.message);
  const expected = await page.evaluate(async () => (await import('/modules/texts.js')).t.unavailable);
  if (shown !== expected) problems.push(`it shows "${shown}" where the server's answer is "${expected}"`);
  if (blocked.length) problems.push(`its policy blocked: ${blocked.join('; ')}`);
  await page.close();
  return problems;
}

let failed = 0;
const server = startServer();
const profile = mkdtempSync(path.join(tmpdir(), 'ryn-chromium-'));
try {
  const pages = await pagesOf(server);
  if (pages.length !== 2) throw new Error(`the server serves the page at ${pages.join(', ') || 'no address'}`);
  const { chromium } = await import('playwright-core');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true,
    args: [...chromiumFlags, `--ignore-certificate-errors-spki-list=${spki}`],
  });
  for (const origin of pages) {
    const problems = await shareLink(context, origin);
    failed += problems.length;
    console.log(`${problems.length ? 'FAIL' : 'PASS'} ${origin} ${problems.join('; ')}`);
  }
  await context.close();
} catch (error) {
  ++failed;
  console.log(`FAIL ${error.stack}`);
} finally {
  await stop(server);
  rmSync(profile, { recursive: true, force: true });
  rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
