#include "bench/pairing/relay_throughput.h"

#include "base/serial_queue.h"
#include "pairing/relay_dialer.h"
#include "pairing/viewer_messages.h"
#include "platform/crypto/random.h"
#include "tools/pairing-server/testing/pairing_clients.h"

#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

namespace ryn::bench {

namespace {

using Clock = std::chrono::steady_clock;
using Connection = net::SessionConnection;

constexpr qsizetype messageBytes = 64 << 10;
constexpr int messages = 1500;
constexpr int window = 256; // messages on their way: 16 MiB
constexpr auto patience = std::chrono::seconds(60);

struct Ends {
    Connection::Ptr sender;   // on the sending queue
    Connection::Ptr receiver; // on the receiving queue
    std::shared_ptr<QObject> keep; // what must outlive them (a listener)
};

// A value a queue hands to the waiting main thread, once.
template <typename T>
struct Handed {
    std::promise<T> promise;
    std::atomic<bool> set = false;
    void give(T value)
    {
        if (!set.exchange(true))
            promise.set_value(std::move(value));
    }
};

Ends directPair(SerialQueue& sending, SerialQueue& receiving)
{
    auto accepted = std::make_shared<Handed<Connection::Ptr>>();
    auto connected = std::make_shared<Handed<Connection::Ptr>>();
    std::shared_ptr<QObject> listener = receiving.sync([&] {
        auto* server = new QWebSocketServer(QStringLiteral("bench"), QWebSocketServer::NonSecureMode);
        server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(server, &QWebSocketServer::newConnection, server, [server, accepted] {
            if (QWebSocket* socket = server->nextPendingConnection())
                accepted->give(Connection::adopt(socket));
        });
        return std::shared_ptr<QObject>(server, [](QObject* object) { object->deleteLater(); });
    });
    const quint16 port = receiving.sync([&] { return static_cast<QWebSocketServer*>(listener.get())->serverPort(); });
    sending.async([port, connected] {
        auto* socket = new QWebSocket;
        QObject::connect(socket, &QWebSocket::connected, socket, [socket, connected] {
            QObject::disconnect(socket, &QWebSocket::connected, nullptr, nullptr);
            connected->give(Connection::adopt(socket));
        });
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    });
    auto sender = connected->promise.get_future();
    auto receiver = accepted->promise.get_future();
    if (sender.wait_for(patience) != std::future_status::ready || receiver.wait_for(patience) != std::future_status::ready)
        return {};
    return {sender.get(), receiver.get(), listener};
}

// One side of a session's pipe, joined as the roles join it and handed over on its queue.
std::future<Connection::Ptr> joinPipe(const QString& host, SerialQueue& queue, const QString& session,
                                      const QString& role)
{
    auto handed = std::make_shared<Handed<Connection::Ptr>>();
    auto future = handed->promise.get_future();
    const auto socket = RelayDialer::makeConnection(host);
    socket->setStateHandler([handed, socket, session, role, &queue](PairingSocket::State state, const QString&) {
        if (state != PairingSocket::State::ready) {
            if (state != PairingSocket::State::preparing)
                handed->give(nullptr);
            return;
        }
        socket->sendJoin(QJsonObject{{QStringLiteral("op"), QStringLiteral("join")},
                                     {QStringLiteral("session"), session},
                                     {QStringLiteral("role"), role}});
        socket->receive([handed, socket, &queue](PairingSocket::Received reply) {
            const bool ok = reply.object() && reply.object()->value("type") == QStringLiteral("ok");
            handed->give(ok ? socket->handOver(queue.thread()) : nullptr);
            socket->setStateHandler(nullptr);
        });
    });
    socket->start(queue);
    return future;
}

// Runs `messages` messages from the sender to the receiver; bytes per second delivered.
double throughput(const Ends& ends, SerialQueue& sending, SerialQueue& receiving)
{
    const QByteArray message(messageBytes, 'r');
    struct Run {
        std::atomic<int> sent = 0;
        std::atomic<int> received = 0;
        std::promise<Clock::time_point> done;
    };
    auto run = std::make_shared<Run>();
    auto finished = run->done.get_future();

    // The sender tops its window up whenever the receiver has taken more.
    auto pump = std::make_shared<std::function<void()>>();
    *pump = [run, sender = ends.sender, message] {
        while (run->sent < messages && run->sent - run->received < window) {
            sender->send(message);
            ++run->sent;
        }
    };
    auto receive = std::make_shared<std::function<void()>>();
    *receive = [run, receiver = std::weak_ptr(ends.receiver), receive, pump, &sending] {
        const auto alive = receiver.lock();
        if (!alive)
            return;
        alive->receive(1 << 20, [run, receive, pump, &sending](Connection::Received received) {
            if (received.closed)
                return;
            const int count = ++run->received;
            if (count == messages) {
                run->done.set_value(Clock::now());
                return;
            }
            if (count % 8 == 0)
                sending.async([pump] { (*pump)(); });
            (*receive)();
        });
    };
    receiving.sync([&] { (*receive)(); });
    const auto start = Clock::now();
    sending.async([pump] { (*pump)(); });
    if (finished.wait_for(patience) != std::future_status::ready)
        return 0;
    receiving.sync([receive] { *receive = nullptr; });
    const double seconds = std::chrono::duration<double>(finished.get() - start).count();
    return double(messages) * double(messageBytes) / seconds;
}

void start(const Ends& ends, SerialQueue& sending, SerialQueue& receiving)
{
    sending.sync([&] { ends.sender->start(); });
    receiving.sync([&] { ends.receiver->start(); });
}

// A host registered from 127.0.0.1 and called by a viewer there: the session's two pipe ends,
// each handed over on its queue.
std::optional<Ends> relayedPair(const QString& serverHost, SerialQueue& sending, SerialQueue& receiving)
{
    test::PairingHost host(serverHost);
    const auto ready = host.registerAs();
    test::PairingClient viewer(serverHost);
    if (!ready || !viewer.waitConnected()) {
        std::fprintf(stderr, "bench_pairing: the host did not register\n");
        return std::nullopt;
    }
    viewer.send(ViewerMessages::call(ready->value("id").toString(), {}));
    const auto ticket = viewer.next(QStringLiteral("ticket"));
    if (!ticket) {
        std::fprintf(stderr, "bench_pairing: no ticket\n");
        return std::nullopt;
    }
    const QString session = ticket->value("session").toString();
    auto hostSide = joinPipe(serverHost, sending, session, QStringLiteral("host"));
    auto viewerSide = joinPipe(serverHost, receiving, session, QStringLiteral("viewer"));
    if (hostSide.wait_for(patience) != std::future_status::ready
        || viewerSide.wait_for(patience) != std::future_status::ready) {
        std::fprintf(stderr, "bench_pairing: the pipe was not joined\n");
        return std::nullopt;
    }
    return Ends{hostSide.get(), viewerSide.get(), nullptr};
}

} // namespace

std::optional<RelayThroughput> RelayThroughput::measure(const QString& serverHost, int rounds)
{
    SerialQueue sending(QStringLiteral("bench.pairing.send"));
    SerialQueue receiving(QStringLiteral("bench.pairing.receive"));
    const auto relayed = relayedPair(serverHost, sending, receiving);
    const Ends direct = directPair(sending, receiving);
    std::optional<RelayThroughput> figures;
    if (!relayed || !relayed->sender || !relayed->receiver || !direct.sender) {
        std::fprintf(stderr, "bench_pairing: a connection is missing\n");
    } else {
        start(*relayed, sending, receiving);
        start(direct, sending, receiving);
        figures.emplace();
        for (int round = 0; round < rounds; ++round) {
            figures->direct = std::max(figures->direct, throughput(direct, sending, receiving));
            figures->relayed = std::max(figures->relayed, throughput(*relayed, sending, receiving));
        }
        for (const Ends* ends : {&*relayed, &direct}) {
            sending.sync([&] { ends->sender->cancel(); });
            receiving.sync([&] { ends->receiver->cancel(); });
        }
    }
    sending.sync([] { crypto::releaseThreadState(); });
    receiving.sync([] { crypto::releaseThreadState(); });
    return figures;
}

} // namespace ryn::bench
