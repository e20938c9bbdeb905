// How the tests start Debian's Chromium: as root without a sandbox, nothing reaching out to the
// network, and host candidates as addresses rather than mDNS names.
export const chromiumFlags = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-features=WebRtcHideLocalIpsWithMdns',
];
