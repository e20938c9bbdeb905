#pragma once

#include <QByteArray>

namespace ryn::crypto {

// `count` bytes from the system's cryptographic random generator. A generator that fails ends
// the program: nothing may go on with bytes that are not random.
QByteArray randomBytes(qsizetype count);

// Frees what OpenSSL keeps for the calling thread: its random generators (every thread that draws
// bytes or makes a TLS connection has its own) and its error queue. OpenSSL frees them itself as the
// thread exits, but a queue's thread that ends just before the process may still be doing so when
// the process ends; such a queue calls this as its last task.
void releaseThreadState();

} // namespace ryn::crypto
