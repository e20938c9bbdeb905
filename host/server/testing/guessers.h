#pragma once

#include "host/server/stream_server.h"
#include "host/server/testing/test_viewer.h"

#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <vector>

namespace ryn::test {

// A viewer's connection on its way to the server: its viewer once it is there.
class PendingViewer {
public:
    virtual ~PendingViewer() = default;
    // The viewer once connected, taken once; null while the connection is still on its way, or
    // when it never came.
    virtual std::unique_ptr<TestViewer> take() = 0;
};
using ViewerOpener = std::function<std::unique_ptr<PendingViewer>()>;

// A TCP viewer is there at once: the server greets or closes it.
class DirectViewer : public PendingViewer {
public:
    explicit DirectViewer(std::unique_ptr<TestViewer> viewer) : viewer_(std::move(viewer)) {}
    std::unique_ptr<TestViewer> take() override { return std::move(viewer_); }

private:
    std::unique_ptr<TestViewer> viewer_;
};

// Relayed connections made many at a time, as the pairing link hands them over: one WebSocket
// listener, clients opened without waiting, each client matched with the socket the listener
// accepted for it and handed to the server under its caller ID.
class RelayFactory {
public:
    explicit RelayFactory(StreamServer& server) : server_(server)
    {
        listener_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener_, &QWebSocketServer::newConnection, &listener_, [this] {
            while (listener_.hasPendingConnections())
                accepted_.append(listener_.nextPendingConnection());
        });
    }
    ~RelayFactory() { qDeleteAll(accepted_); }

    std::unique_ptr<PendingViewer> open(const QString& caller)
    {
        auto* client = new QWebSocket;
        client->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(listener_.serverPort())));
        return std::make_unique<Relayed>(*this, client, caller);
    }
    ViewerOpener opener(const QString& caller)
    {
        return [this, caller] { return open(caller); };
    }

private:
    class Relayed : public PendingViewer {
    public:
        Relayed(RelayFactory& factory, QWebSocket* client, QString caller)
            : factory_(factory), client_(client), caller_(std::move(caller))
        {
        }
        ~Relayed() override { delete client_; }
        std::unique_ptr<TestViewer> take() override
        {
            if (!client_ || client_->state() != QAbstractSocket::ConnectedState)
                return nullptr;
            auto viewer = factory_.hand(client_, caller_);
            if (viewer)
                client_ = nullptr;
            return viewer;
        }

    private:
        RelayFactory& factory_;
        QWebSocket* client_;
        const QString caller_;
    };

    std::unique_ptr<TestViewer> hand(QWebSocket* client, const QString& caller)
    {
        for (qsizetype i = 0; i < accepted_.size(); ++i) {
            if (accepted_[i]->peerPort() != client->localPort())
                continue;
            QWebSocket* viewerEnd = accepted_.takeAt(i);
            server_.acceptRelayConnection(net::SessionConnection::adopt(client, server_.queue().thread()), caller);
            return std::make_unique<TestViewer>(net::SessionConnection::adopt(viewerEnd));
        }
        return nullptr;
    }

    StreamServer& server_;
    QWebSocketServer listener_{QStringLiteral("relay"), QWebSocketServer::NonSecureMode};
    QList<QWebSocket*> accepted_;
};

// A passcode guesser: `parallel` connections at a time, each answered with a wrong proof as soon as
// it is greeted and opened again once the host has closed it; one the host closes without a
// greeting (a lock-out, a full door) is tried again `retryMs` later. Driven by `step` from the
// test's thread.
class Guesser {
public:
    Guesser(ViewerOpener opener, const QString& machineID, int parallel = 1, qint64 retryMs = 200)
        : opener_(std::move(opener)), machineID_(machineID), retryMs_(retryMs), slots_(std::size_t(parallel))
    {
    }

    // Moves on by what has arrived, at `now` milliseconds of the test's clock; returns the wrong
    // proofs answered so far.
    int step(qint64 now)
    {
        for (Slot& slot : slots_)
            stepSlot(slot, now);
        return answered_;
    }
    int answered() const { return answered_; }
    // From `now` on, a connection is opened no sooner than `everyMs` after the one before, on
    // time however long each is held: one guess every `everyMs`.
    void pace(qint64 everyMs, qint64 now)
    {
        everyMs_ = everyMs;
        nextOpen_ = now;
    }

private:
    struct Slot {
        std::unique_ptr<PendingViewer> pending;
        std::unique_ptr<TestViewer> viewer;
        bool proved = false;
        qint64 nextTry = 0;
    };

    void stepSlot(Slot& slot, qint64 now)
    {
        if (!slot.viewer) {
            if (!slot.pending && now >= slot.nextTry && now >= nextOpen_) {
                slot.pending = opener_();
                if (everyMs_ > 0)
                    nextOpen_ += everyMs_;
            }
            if (slot.pending && (slot.viewer = slot.pending->take())) {
                slot.pending.reset();
                slot.proved = false;
            }
            return;
        }
        if (!slot.proved) {
            if (const auto challenge = slot.viewer->frames->first(StreamMessage::challenge)) {
                const auto hello = StreamSecurity::verifyHostHello(challenge->payload);
                slot.viewer->sendPlain(StreamMessage::authProof,
                                       slot.viewer->proofFor(*hello, QStringLiteral("000001"), machineID_));
                slot.proved = true;
            }
        }
        if (slot.viewer->frames->closed()) {
            if (slot.viewer->frames->first(StreamMessage::authFailed))
                ++answered_;
            else if (!slot.viewer->frames->first(StreamMessage::challenge))
                slot.nextTry = now + retryMs_;
            slot.viewer.reset();
        }
    }

    const ViewerOpener opener_;
    const QString machineID_;
    const qint64 retryMs_;
    std::vector<Slot> slots_;
    int answered_ = 0;
    qint64 everyMs_ = 0;
    qint64 nextOpen_ = 0;
};

} // namespace ryn::test
