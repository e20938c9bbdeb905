#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>

namespace ryn::pairing_server {

class RefusalTally;
class RelayBudget;
class ViewerPage;

// What every client connection of the server goes by, the same for all of them, set before the
// first is accepted.
struct ConnectionSettings {
    // The page served at "/"; none when the server serves no page.
    std::shared_ptr<const ViewerPage> page;
    // Addresses whose connections may name the client they carry (PROXY protocol, X-Forwarded-For).
    QList<QHostAddress> trustedProxies;
    // The name clients reach the server by: pages from it are the server's own.
    QString publicHost;
    // Largest message, and most bytes waiting to be written, before a connection is told otherwise.
    qint64 messageLimit = 0;
    qint64 unsentLimit = 0;
    // After the server's close frame, how long the client has to answer it.
    std::chrono::milliseconds closeLinger{0};
    // Data the client does not take for this long ends the connection (TCP_USER_TIMEOUT).
    std::chrono::milliseconds sendStall{0};
    // Server-wide, outliving every connection's thread.
    RefusalTally* tally = nullptr;
    std::shared_ptr<RelayBudget> relay;
};

} // namespace ryn::pairing_server
