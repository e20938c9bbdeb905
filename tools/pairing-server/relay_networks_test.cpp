// The relay's room shared by network, with real clients at addresses of their own on loopback, at
// the server's real limits and send stall: slow readers at the pipes of many host IDs behind two
// addresses hold no more than those addresses' shares, beside a stream from a third that is never
// ended nor held down; many hosts behind one address relay their sessions side by side.
#include "base/testing/temporary_stream_log.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/busy_threads.h"
#include "tools/pairing-server/testing/pairing_calls.h"
#include "tools/pairing-server/testing/raw_host.h"
#include "tools/pairing-server/testing/stream_pace.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace ryn;
using namespace ryn::pairing_server;
using test::RawClient;

namespace {

constexpr qint64 mebibyte = 1024 * 1024;
// A stream slower than this for a second is held down.
constexpr qint64 heldDown = 1000000;

// A relayed pipe of two hand-written sides, the one that sends and the one that reads.
struct Pipe {
    std::unique_ptr<RawClient> sender;
    std::unique_ptr<RawClient> reader;

    bool isOpen() const
    {
        return sender->socket().state() == QAbstractSocket::ConnectedState
               && reader->socket().state() == QAbstractSocket::ConnectedState;
    }
    // Keeps `frame` going out, `ahead` of them at most waiting in this process, and takes all
    // that came: what it took.
    qint64 stream(const QByteArray& frame, int ahead)
    {
        while (sender->socket().state() == QAbstractSocket::ConnectedState
               && sender->socket().bytesToWrite() < ahead * frame.size())
            sender->socket().write(frame);
        return reader->socket().readAll().size();
    }
};

QHostAddress address(const char* prefix, int number)
{
    return QHostAddress(QStringLiteral("%1.%2").arg(QLatin1StringView(prefix)).arg(number));
}

} // namespace

class RelayNetworksTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    std::unique_ptr<PairingServer> server_;

    quint16 port() const { return server_->plainPorts().first(); }

    // A call from `caller` to `id`, joined by the host from `hostAddress` with `hostJoin` (the key
    // of the offer) and by the viewer from `caller`; `hostSends` says which side sends.
    std::optional<Pipe> pipe(const QString& session, const QJsonObject& hostJoin, const QHostAddress& hostAddress,
                             const QHostAddress& caller, bool hostSends)
    {
        auto hostSide = test::joinedRaw(port(), hostJoin, hostAddress);
        auto viewerSide = hostSide ? test::joinedRaw(port(), test::join(session, QStringLiteral("viewer")), caller) : nullptr;
        if (!viewerSide)
            return std::nullopt;
        return hostSends ? Pipe{std::move(hostSide), std::move(viewerSide)} : Pipe{std::move(viewerSide), std::move(hostSide)};
    }

    // A host registered at 127.0.0.1 and called from there, its side joined from `hostAddress`
    // and its viewer's from `caller`; the host's side sends.
    std::optional<Pipe> session(const QHostAddress& hostAddress, const QHostAddress& caller)
    {
        const auto host = test::registeredHost(server_->host());
        const auto call = host ? test::sessionOfCallFrom(port(), caller, test::idOf(*host)) : std::nullopt;
        return call ? pipe(*call, test::hostJoin(*host, *call), hostAddress, caller, true) : std::nullopt;
    }

private slots:
    void initTestCase() { QVERIFY(log_.start()); }
    void cleanup() { server_.reset(); }

    // 120 hosts registered from two addresses each take a call from one of six others; each host's
    // side sends 1.5 MiB in one message, which its reader takes 16 KiB every 2 s, then 0.5 MiB of
    // an 8 MB message, and stops. A session streams beside them from a third address. The hosts'
    // sides hold no more of the relay than their two addresses' shares, however many IDs are
    // behind them: the stream is never ended, and from the moment they hold a share it never
    // waits on the relay for more than 10 s in a row, past the stall that ends those of them
    // whose messages stand. Once they go, what they held goes back at once, within a minute at
    // the most.
    void slowReadersOnManyIDsLeaveAStreamItsRoom_data()
    {
        QTest::addColumn<qsizetype>("message");
        QTest::newRow("256 KiB messages") << qsizetype(256 * 1024);
        QTest::newRow("8 MB messages") << qsizetype(8000000);
    }

    void slowReadersOnManyIDsLeaveAStreamItsRoom()
    {
        QFETCH(qsizetype, message);
        const ServerOptions options = test::loopbackOptions();
        server_ = std::make_unique<PairingServer>(options);
        QVERIFY(!server_->start());
        const qint64 share = options.limits.relayPerAddress;
        const qint64 stallMs = qint64(options.times.sendStall.count());

        std::vector<std::unique_ptr<test::RawHost>> hosts;
        std::vector<Pipe> held;
        for (int i = 0; i < 120; ++i) {
            const QHostAddress hostAddress = address("127.0.10", 1 + i % 2);
            const QHostAddress caller = address("127.0.11", 1 + i % 6);
            hosts.push_back(std::make_unique<test::RawHost>(port(), hostAddress));
            const auto id = hosts.back()->registerAs();
            QVERIFY2(id, qPrintable(QStringLiteral("host %1 was not registered").arg(i)));
            const auto call = test::sessionOfCallFrom(port(), caller, *id);
            const auto hostJoin = call ? hosts.back()->joinOf(*call) : std::nullopt;
            QVERIFY2(hostJoin, qPrintable(QStringLiteral("the call to host %1 was not offered").arg(i)));
            auto slow = pipe(*call, *hostJoin, hostAddress, caller, true);
            QVERIFY2(slow, qPrintable(QStringLiteral("the pipe of host %1 was not joined").arg(i)));
            held.push_back(std::move(*slow));
        }
        auto stream = session(address("127.0.12", 1), address("127.0.13", 1));
        QVERIFY2(stream, "the stream's pipe was not joined");
        // The stream's reader takes all that came at each turn of this thread.
        stream->reader->socket().setReadBufferSize(0);

        const QByteArray whole = test::clientFrame(0x82, QByteArray(3 * mebibyte / 2, 'w'));
        const QByteArray unfinished = test::clientFrame(0x82, QByteArray(8000000, 'u')).first(mebibyte / 2);
        const QByteArray frame = test::clientFrame(0x82, QByteArray(message, 's'));
        for (Pipe& pipe : held)
            pipe.sender->socket().write(whole + unfinished);

        QElapsedTimer clock;
        clock.start();
        test::StreamPace pace;
        // The server's I/O threads read and unmask every byte the hosts send, and the hosts' sides
        // share one thread with the stream's sender (the connections are dealt out in turn, four to
        // each pipe here), which reads in turn with every one of them that has bytes. On loopback the
        // kernel takes what the slow readers have not (over a MB each), so the server reads most of
        // the hosts' 240 MiB before their shares hold it back, and again as those ended give room
        // back. A Debug build on a busy machine does that at a few MB/s: for as long as it does, the
        // stream gets a read or two a second, and its pace is the machine's, not the relay's. A second
        // in which the stream moved under 1 MB while an I/O thread ran or stood ready to run all the
        // while is not judged; in every other second the server had time to spare, and a stream that
        // moved under 1 MB then waited on the relay. The seconds are judged from the moment the hosts
        // held a share, for longer than the stall that ends those whose messages stand.
        test::BusyThreads ioThreads(QStringLiteral("ryn.pairing.io"));
        std::optional<std::size_t> filledAt;
        qint64 mostHeld = 0;
        qint64 slowReads = 0;
        qint64 pings = 0;
        qint64 looked = 0;
        const std::size_t judgedSeconds = std::size_t(stallMs / 1000 + 20);
        while (clock.elapsed() < qint64(2 * judgedSeconds + 30) * 1000
               && (!filledAt || pace.judged(*filledAt) < judgedSeconds)) {
            const qint64 streamed = stream->stream(frame, 2);
            pace.moved(clock.elapsed(), streamed);
            if (const qint64 due = clock.elapsed() / 2000; due > slowReads) {
                for (Pipe& pipe : held)
                    pipe.reader->socket().read((due - slowReads) * 16 * 1024);
                slowReads = due;
            }
            // As the app does, well within the server's silence limit.
            if (const qint64 due = clock.elapsed() / 20000; due > pings) {
                for (const auto& host : hosts)
                    host->ping();
                pings = due;
            }
            if (const qint64 second = clock.elapsed() / 1000; second > looked) {
                const bool busy = ioThreads.busiest() >= 0.9;
                for (; looked < second; ++looked) {
                    if (busy && pace.movedIn(std::size_t(looked)) < heldDown)
                        pace.setAside(std::size_t(looked));
                }
            }
            const qint64 holding = server_->relayHeld();
            mostHeld = std::max(mostHeld, holding);
            if (!filledAt && holding >= share)
                filledAt = std::size_t(clock.elapsed() / 1000);
            QTest::qWait(20);
        }
        const std::size_t from = filledAt.value_or(pace.seconds());
        const qint64 slowest = pace.longestRunUnder(heldDown, from);
        const auto ended = std::count_if(held.cbegin(), held.cend(), [](const Pipe& pipe) { return !pipe.isOpen(); });
        qInfo("the hosts held a share from %lld s; the relay held %lld MiB at the most; %lld of the 120 pipes ended; the "
              "stream's longest run under 1 MB/s in the %lld seconds judged from then %lld s, its MB/s each second (in "
              "brackets the slow ones with a server I/O thread busy all the while): %s",
              filledAt ? qint64(*filledAt) : qint64(-1), mostHeld / mebibyte, qint64(ended), qint64(pace.judged(from)),
              slowest, qPrintable(pace.text()));
        QVERIFY2(filledAt, "the hosts never held a share");
        QVERIFY2(pace.judged(from) >= judgedSeconds, "the server's I/O threads were busy too long to judge the stream");
        QVERIFY2(stream->isOpen(), "the stream was ended");
        QVERIFY2(slowest <= 10, qPrintable(QString::number(slowest)));
        // Two addresses' shares, and the stream's own at the most.
        QVERIFY2(mostHeld <= 3 * share, qPrintable(QString::number(mostHeld)));

        held.clear();
        hosts.clear();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         stream->stream(frame, 2);
                         return server_->relayHeld() <= share;
                     },
                     60000),
                 qPrintable(QStringLiteral("the relay holds %1 bytes").arg(server_->relayHeld())));
        stream.reset();
        QTRY_COMPARE_WITH_TIMEOUT(server_->relayHeld(), qint64(0), test::PairingClient::patienceMs);
    }

    // Two dozen hosts whose sides come from one address, as the machines of offices behind one
    // router do, each stream 256 KiB messages to a viewer of its own, which takes what came once
    // a second (64 KiB or so: less than they send), past the send stall. Together they would hold
    // far more than their address's share, and they share it: the relay holds no more of theirs,
    // every session moves every few seconds all along, and none is ended.
    void manyHostsBehindOneAddressRelayTheirSessions()
    {
        const ServerOptions options = test::loopbackOptions();
        server_ = std::make_unique<PairingServer>(options);
        QVERIFY(!server_->start());
        const qint64 share = options.limits.relayPerAddress;
        std::vector<Pipe> sessions;
        for (int i = 1; i <= 24; ++i) {
            auto pipe = session(address("127.0.14", 1), address("127.0.15", i));
            QVERIFY2(pipe, qPrintable(QStringLiteral("session %1 was not joined").arg(i)));
            sessions.push_back(std::move(*pipe));
        }
        const QByteArray frame = test::clientFrame(0x82, QByteArray(256 * 1024, 'o'));
        std::vector<test::StreamPace> paces(sessions.size());
        qint64 mostHeld = 0;
        qint64 reads = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < qint64(options.times.sendStall.count()) + 5000) {
            const bool reading = clock.elapsed() / 1000 > reads;
            reads = clock.elapsed() / 1000;
            for (std::size_t i = 0; i < sessions.size(); ++i) {
                QTcpSocket& sender = sessions[i].sender->socket();
                while (sender.state() == QAbstractSocket::ConnectedState && sender.bytesToWrite() < 4 * frame.size())
                    sender.write(frame);
                if (reading)
                    paces[i].moved(clock.elapsed(), sessions[i].reader->socket().readAll().size());
            }
            mostHeld = std::max(mostHeld, server_->relayHeld());
            QTest::qWait(20);
        }
        qint64 stillest = 0;
        for (const test::StreamPace& pace : paces)
            stillest = std::max(stillest, pace.longestRunUnder(1, 1));
        qInfo("the relay held %lld MiB at the most; the longest any session went without a byte: %lld s", mostHeld / mebibyte,
              stillest);
        for (std::size_t i = 0; i < sessions.size(); ++i)
            QVERIFY2(sessions[i].isOpen(), qPrintable(QStringLiteral("session %1 was ended").arg(i + 1)));
        QVERIFY2(stillest <= 5, qPrintable(QString::number(stillest)));
        // Each viewer's side takes the first piece of the message it may read next (2 KiB).
        QVERIFY2(mostHeld >= share / 2 && mostHeld <= share + qint64(sessions.size()) * 2048,
                 qPrintable(QString::number(mostHeld)));
    }
};

QTEST_GUILESS_MAIN(RelayNetworksTest)
#include "relay_networks_test.moc"
