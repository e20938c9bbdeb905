/*
 * Asking once for the default configuration sets the TLS backend up here.
 */
#include "platform/net/tls_backend.h"

#include <QSslConfiguration>

namespace ryn::net {

void setUpTlsBackend()
{
    QSslConfiguration::defaultConfiguration();
}

} // namespace ryn::net
