#pragma once

#include "host/server/testing/server_fixture.h"
#include "viewer/client/stream_client.h"

#include <QTest>

#include <memory>

namespace ryn::test {

// Both ends of a session in one program, on loopback: a host's stream server (ServerFixture,
// with the services a test adds) and a viewer's stream client dialled to it by address.
class SessionPair {
public:
    explicit SessionPair(StreamClient::Services services) : client(StreamClient::create(std::move(services))) {}
    ~SessionPair() { client->disconnect(); }

    // Before the viewer connects.
    template <typename Service>
    std::shared_ptr<Service> add(std::shared_ptr<Service> service)
    {
        host.server.queue().sync([&] { host.server.addService(service); });
        return service;
    }

    // Dials the host and waits until the session is connected (the host's `hello` came).
    bool connect(int timeoutMs = 20000)
    {
        client->connectDirect(QStringLiteral("127.0.0.1"), host.port(), ServerFixture::machineID, host.passcode());
        return QTest::qWaitFor([this] { return client->state() == StreamClient::State::connected; }, timeoutMs);
    }

    ServerFixture host;
    const std::shared_ptr<StreamClient> client;
};

} // namespace ryn::test
