#pragma once

#include "host/server/stream_server.h"
#include "pairing/pairing_link.h"

#include <QTest>

#include <memory>

namespace ryn::test {

// The controlled machine of a call by ID: its stream server, and its pairing link handing each
// relayed session to it and telling the server what the application's link tells. The link can
// leave and come back; the server and its identity stay. Its sockets and threads are those of the
// network namespace it was made and registered in.
class RelayedHost {
public:
    // A TLS call and the server's answer, for a sanitized program on a machine busy with other tests.
    static constexpr int registerMs = 60000;

    RelayedHost(CaptureSource& capture, QString pairingHost) : server(&capture), pairingHost_(std::move(pairingHost))
    {
        server.identity().loadOrCreate();
        server.setPort(0);
        server.start();
    }
    ~RelayedHost()
    {
        link.reset();
        server.stop();
    }

    bool register_()
    {
        PairingLink::Options options;
        options.host = pairingHost_;
        options.listeningPort = [this] { return server.listeningPort(); };
        options.allowsDirectLAN = [this] { return server.allowsDirectLAN(); };
        options.sessionHome = server.queue().thread();
        link = std::make_unique<PairingLink>(
            server.identity(),
            [this](const net::SessionConnection::Ptr& connection, const QString& caller) {
                server.acceptRelayConnection(connection, caller);
            },
            options);
        link->start();
        return QTest::qWaitFor([this] { return link->state() == RelayLink::State::online && !server.identity().id().isEmpty(); },
                               registerMs);
    }

    QString id() { return server.identity().id(); }
    QString passcode() { return server.identity().passcode(); }

    StreamServer server;
    std::unique_ptr<PairingLink> link;

private:
    const QString pairingHost_;
};

} // namespace ryn::test
