// The pairing server's relayed pipe: 64 KiB binary messages from one session connection to another
// through ryn-pairing-server's relay (both sides joined as the host and the viewer join a call's
// session, and handed over as the roles hand them), against the same messages over one direct
// loopback WebSocket between two session connections, in the same run. The sender keeps at most
// 16 MiB on its way, enough that neither path waits for its round trip at loopback speeds. Rounds
// of each path are taken in turns and each path's best round counts, so that a shared machine's
// other work, which only ever slows a round, weighs on neither.
#include "bench/bench_report.h"
#include "base/serial_queue.h"
#include "pairing/relay_dialer.h"
#include "platform/crypto/random.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/pairing_clients.h"

#include <QCoreApplication>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

using namespace ryn;
using Clock = std::chrono::steady_clock;
using Connection = net::SessionConnection;

namespace {

constexpr qsizetype messageBytes = 64 << 10;
constexpr int messages = 1500;
constexpr int window = 256; // messages on their way: 16 MiB
constexpr int rounds = 12;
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    SerialQueue sending(QStringLiteral("bench.pairing.send"));
    SerialQueue receiving(QStringLiteral("bench.pairing.receive"));

    pairing_server::ServerOptions options;
    options.plain << pairing_server::ListenAddress{QHostAddress(QHostAddress::LocalHost), 0};
    options.probePort = 0;
    pairing_server::PairingServer server(options);
    if (const auto error = server.start()) {
        std::fprintf(stderr, "bench_pairing: %s\n", qPrintable(*error));
        return 1;
    }
    test::PairingHost host(server.host());
    const auto ready = host.registerAs();
    test::PairingClient viewer(server.host());
    if (!ready || !viewer.waitConnected()) {
        std::fprintf(stderr, "bench_pairing: the host did not register\n");
        return 1;
    }
    viewer.send(QJsonObject{{QStringLiteral("v"), 1},
                            {QStringLiteral("role"), QStringLiteral("viewer")},
                            {QStringLiteral("target"), ready->value("id").toString()}});
    const auto ticket = viewer.next(QStringLiteral("ticket"));
    if (!ticket) {
        std::fprintf(stderr, "bench_pairing: no ticket\n");
        return 1;
    }
    const QString session = ticket->value("session").toString();
    auto hostSide = joinPipe(server.host(), sending, session, QStringLiteral("host"));
    auto viewerSide = joinPipe(server.host(), receiving, session, QStringLiteral("viewer"));
    if (hostSide.wait_for(patience) != std::future_status::ready
        || viewerSide.wait_for(patience) != std::future_status::ready) {
        std::fprintf(stderr, "bench_pairing: the pipe was not joined\n");
        return 1;
    }
    const Ends relayed{hostSide.get(), viewerSide.get(), nullptr};
    const Ends direct = directPair(sending, receiving);
    if (!relayed.sender || !relayed.receiver || !direct.sender) {
        std::fprintf(stderr, "bench_pairing: a connection is missing\n");
        return 1;
    }
    start(relayed, sending, receiving);
    start(direct, sending, receiving);

    double bestRelayed = 0;
    double bestDirect = 0;
    for (int round = 0; round < rounds; ++round) {
        bestDirect = std::max(bestDirect, throughput(direct, sending, receiving));
        bestRelayed = std::max(bestRelayed, throughput(relayed, sending, receiving));
    }
    for (const Ends* ends : {&relayed, &direct}) {
        sending.sync([&] { ends->sender->cancel(); });
        receiving.sync([&] { ends->receiver->cancel(); });
    }
    using ryn::bench::printResult;
    printResult("direct_64k_mbps", bestDirect * 8 / 1e6, "Mbit/s");
    printResult("relay_64k_mbps", bestRelayed * 8 / 1e6, "Mbit/s");
    printResult("relay_64k_vs_direct", bestDirect > 0 ? bestRelayed / bestDirect : 0, "ratio");
    sending.sync([] { crypto::releaseThreadState(); });
    receiving.sync([] { crypto::releaseThreadState(); });
    return bestRelayed > 0 && bestDirect > 0 ? 0 : 1;
}
