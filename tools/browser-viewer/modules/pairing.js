// A browser's call through the pairing server: a ticket for the host's ID, then the relayed pipe of
// the session on a second WebSocket. Every message is one JSON object in one text frame; after the
// join's "ok" the pipe carries the session's frames, one per binary message.
export const dialTimeoutMs = 12000;

export class DialFailure extends Error {
  // kind: "network" (with the detail text's key), "unavailable", "rateLimit", "badID", "expired".
  constructor(kind, detail = '') {
    super(`${kind} ${detail}`);
    this.kind = kind;
    this.detail = detail;
  }
}

export function failureFromReason(reason) {
  const kinds = { rate_limit: 'rateLimit', expired: 'expired', bad_request: 'badID' };
  return new DialFailure(kinds[reason] ?? 'unavailable');
}

// The WebSocket address of a server named by its host text: plain on the machine's own loopback
// names, TLS everywhere else.
export function pairingUrl(server) {
  const plain = server.startsWith('localhost') || server.startsWith('127.0.0.1');
  return `${plain ? 'ws' : 'wss'}://${server}/ws`;
}

// The WebSocket address of the server that served the page at `where` (a Location), by the
// page's own scheme: the server answers both on each of its ports.
export function servedFromUrl(where) {
  return `${where.protocol === 'https:' ? 'wss' : 'ws'}://${where.host}/ws`;
}

// Sends `request` once the socket opens and settles with what `answer` makes of the first reply
// (it returns a value, or throws a DialFailure); `timeout` is the failure when no reply comes.
// The socket is closed unless `keep` says the answer took it over.
function exchange(url, request, answer, { unreadable, timeout, keep = () => false }) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    socket.binaryType = 'arraybuffer';
    let settled = false;
    const settle = (outcome, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
      if (outcome === resolve && keep(value)) resolve(socket);
      else {
        socket.close();
        outcome(value);
      }
    };
    const timer = setTimeout(() => settle(reject, timeout), dialTimeoutMs);
    socket.onopen = () => socket.send(JSON.stringify(request));
    socket.onerror = () => settle(reject, new DialFailure('network', 'closed'));
    socket.onclose = () => settle(reject, new DialFailure('network', 'closed'));
    socket.onmessage = (event) => {
      let reply;
      try {
        reply = typeof event.data === 'string' ? JSON.parse(event.data) : null;
      } catch {
        reply = null;
      }
      if (!reply || typeof reply !== 'object' || Array.isArray(reply)) {
        settle(reject, unreadable);
        return;
      }
      try {
        settle(resolve, answer(reply));
      } catch (failure) {
        settle(reject, failure);
      }
    };
  });
}

// The ticket ({ session, ... }) for a call to the 9 digits of `target`, through the pairing server
// at `url`.
export function callHost(url, target) {
  return exchange(url, { v: 1, role: 'viewer', target }, (reply) => {
    if (reply.type === 'ticket' && typeof reply.session === 'string') return reply;
    throw failureFromReason(reply.reason);
  }, { unreadable: new DialFailure('network', 'noAnswer'), timeout: new DialFailure('network', 'noAnswer') });
}

// The WebSocket that is now the session's pipe.
export function joinSession(url, session) {
  return exchange(url, { op: 'join', session, role: 'viewer' }, (reply) => {
    if (reply.type === 'ok') return 'joined';
    throw failureFromReason(reply.reason);
  }, { unreadable: new DialFailure('network', 'joinBroken'), timeout: new DialFailure('expired'), keep: (value) => value === 'joined' });
}
