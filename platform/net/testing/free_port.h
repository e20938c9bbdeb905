#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace ryn::test {

// A loopback port nothing listens on now, for a server a test or a benchmark starts to take; 0 when
// none could be had.
inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace ryn::test
