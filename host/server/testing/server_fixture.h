#pragma once

#include "base/testing/temporary_stream_log.h"
#include "host/server/stream_server.h"
#include "host/server/testing/server_probe.h"
#include "host/server/testing/test_viewer.h"
#include "platform/net/testing/connection_pair.h"
#include "platform/net/testing/network_namespaces.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace ryn::test {

// What every server test sets up once: the program log, the identity's files and the user
// defaults (the language chosen among them) in temporary folders of its own.
class ServerTestEnvironment {
public:
    bool start()
    {
        if (!log_.start() || !data_.isValid() || !config_.isValid())
            return false;
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        return true;
    }
    QString filePath(const QString& name) const { return data_.filePath(name); }

private:
    TemporaryStreamLog log_;
    QTemporaryDir data_;
    QTemporaryDir config_;
};

// A started server on a port of the system's choice, with an identity of its own (the caller
// points XDG_DATA_HOME at a temporary folder first). Viewers reach it as the program's do: over
// TCP to its port, or relayed through `acceptRelayConnection`.
class ServerFixture {
public:
    static inline const QString machineID = QStringLiteral("123456782");

    explicit ServerFixture(StreamServer::Timing timing = {}, CaptureSource* capture = nullptr,
                           StreamServer::Clock clock = &QDateTime::currentDateTimeUtc, const StreamServer::Seam& seam = {})
        : server(capture, timing, std::move(clock), seam)
    {
        server.identity().loadOrCreate();
        server.identity().adoptServerID(machineID);
        server.setPort(0);
        server.start();
        started = QTest::qWaitFor([this] { return server.isRunning(); }, 10000);
    }
    ~ServerFixture() { server.stop(); }

    quint16 port() const { return server.listeningPort(); }

    // Moves the server into the namespace, so that peers at the addresses of its loopback reach
    // it: its queue joins the namespace and the listener opens there afresh.
    bool listenIn(const LoopbackNamespace& lan)
    {
        server.stop();
        if (!server.queue().sync([&lan] { return lan.join(); }))
            return false;
        server.start();
        return QTest::qWaitFor([this] { return server.listeningPort() != 0; }, 10000);
    }
    QString passcode() { return server.identity().passcode(); }

    // A relayed viewer: the host's end of a WebSocket pair handed to the server with its peer ID.
    struct Relayed {
        ConnectionPair pair;
        std::unique_ptr<TestViewer> viewer;
        net::SessionConnection::Ptr hostEnd() const { return pair.near; }
    };
    Relayed relayed(const QString& peerID)
    {
        Relayed relayed{webSocketPair(server.queue().thread()), nullptr};
        if (!relayed.pair.isValid())
            return relayed;
        relayed.viewer = std::make_unique<TestViewer>(relayed.pair.far);
        server.acceptRelayConnection(relayed.pair.near, peerID);
        return relayed;
    }

    // The only connection the server holds (the host's end of a lone TCP viewer).
    net::SessionConnection::Ptr onlyConnection() { return ServerProbe(server).onlyConnection(); }

    // The viewer proves the passcode and is admitted: true once its `hello` came.
    bool admit(TestViewer& viewer, int timeoutMs = 10000)
    {
        return viewer.prove(passcode(), machineID)
            && QTest::qWaitFor([&viewer] { return viewer.frames->first(StreamMessage::hello).has_value(); }, timeoutMs);
    }

    StreamServer server;
    bool started = false;
};

} // namespace ryn::test
