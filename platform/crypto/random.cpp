/*
 * Draws bytes from OpenSSL's random generator, ending the program on failure, and lets a thread
 * free its OpenSSL state before it exits.
 */
#include "platform/crypto/random.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace ryn::crypto {

QByteArray randomBytes(qsizetype count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(count)) != 1)
        qFatal("the system's random generator failed");
    return out;
}

void releaseThreadState()
{
    OPENSSL_thread_stop();
}

} // namespace ryn::crypto
