#pragma once

namespace ryn::net {

// Sets up Qt's TLS backend (and OpenSSL under it) on the calling thread. The backend sets itself up
// on the thread that first asks for a TLS configuration, and every QWebSocket asks, plain ones too;
// a queue's thread that does so ends before the process while OpenSSL's thread-exit handler may
// still be freeing what it made there. Components whose sockets live on queues call this from the
// main thread at start (Q_COREAPP_STARTUP_FUNCTION).
void setUpTlsBackend();

} // namespace ryn::net
