// Checks the browser viewer's handshake and sealing modules against the bytes the host's own
// StreamSecurity and KeySchedule make: in node, then in Debian's Chromium through playwright-core
// with the modules served as the page serves them. Usage: node crypto_check.mjs <session_vectors>
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const vectors = JSON.parse(execFileSync(process.argv[2], { encoding: 'utf8' }));
// Node 18 has WebCrypto only under node:crypto.
globalThis.crypto ??= (await import('node:crypto')).webcrypto;
const { runChecks } = await import('./session_checks.js');

async function inChromium() {
  const { chromium } = await import('playwright-core');
  const { chromiumFlags } = await import('./chromium_flags.mjs');
  const { serveFolder } = await import('./static_server.mjs');
  const { server, origin } = await serveFolder(path.resolve(here, '..'));
  const profile = mkdtempSync(path.join(tmpdir(), 'ryn-chromium-'));
  try {
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium', headless: true, args: chromiumFlags,
    });
    const page = context.pages()[0] ?? await context.newPage();
    await page.goto(`${origin}/testing/checks.html`);
    await page.waitForFunction(() => window.checksReady === true);
    const results = await page.evaluate((v) => window.runChecks(v), vectors);
    await context.close();
    return results;
  } finally {
    server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

let passed = 0;
let failed = 0;
const report = (where, results) => {
  for (const { name, ok, detail } of results) {
    ok ? ++passed : ++failed;
    if (!ok) console.log(`FAIL ${where}: ${name} ${detail}`);
  }
};
report('node', await runChecks(vectors));
if (existsSync('/usr/bin/chromium')) report('chromium', await inChromium());
else console.log('SKIP chromium: Debian\'s chromium is not installed (scripts/setup installs it)');
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
