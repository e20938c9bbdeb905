// The relay's bounds with real clients on loopback: what pipes hold together and each address's
// and host's share of it, a side that leaves its message unfinished, sides that wait for the
// relay's room on each other, sides whose unfinished messages the other side's keepalives do not
// keep beside a stream the relay makes room for, a pipe whose reader takes nothing, and a side the
// server closes.
#include "base/testing/temporary_stream_log.h"
#include "tools/pairing-server/client_socket.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/pairing_calls.h"
#include "tools/pairing-server/testing/raw_client.h"
#include "tools/pairing-server/testing/stream_pace.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

#include <sys/socket.h>

using namespace ryn;
using namespace ryn::pairing_server;
using namespace std::chrono_literals;
using test::loopbackOptions;
using test::PairingClient;
using test::RawClient;

namespace {

constexpr int patienceMs = PairingClient::patienceMs;

// A message whose first bytes tell its number.
QByteArray numbered(int number, qsizetype size)
{
    QByteArray message(size, char(number));
    message[0] = char(number);
    return message;
}

} // namespace

class PipeRelayTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    std::unique_ptr<PairingServer> server_;
    std::unique_ptr<test::PairingHost> host_;
    QString session_;
    std::unique_ptr<PairingClient> hostSide_;

    // A server with a registered host, and a call to it whose host side has joined its pipe.
    void start(const ServerOptions& options)
    {
        server_ = std::make_unique<PairingServer>(options);
        const auto error = server_->start();
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        host_ = test::registeredHost(server_->host());
        QVERIFY(host_);
        const auto call = session();
        QVERIFY(call);
        session_ = *call;
        hostSide_ = test::joinedAsHost(server_->host(), *host_, session_);
        QVERIFY(hostSide_);
    }

    std::optional<QString> session() { return test::sessionOfCall(server_->host(), test::idOf(*host_)); }

    // A side joined by hand from `from` with `join`, for a test that writes and reads exactly what
    // it means to.
    std::unique_ptr<RawClient> rawSide(const QJsonObject& join, const QHostAddress& from = QHostAddress())
    {
        return test::joinedRaw(server_->plainPorts().first(), join, from);
    }

    std::unique_ptr<RawClient> rawViewerSide(const QString& session, const QHostAddress& from = QHostAddress())
    {
        return rawSide(test::join(session, QStringLiteral("viewer")), from);
    }

    std::unique_ptr<RawClient> rawHostSide(const QString& session, const QHostAddress& from = QHostAddress())
    {
        return rawSide(test::hostJoin(*host_, session), from);
    }

private slots:
    void initTestCase() { QVERIFY(log_.start()); }
    void cleanup()
    {
        hostSide_.reset();
        host_.reset();
        server_.reset();
    }

    // Four addresses call a host, one pipe each, and send into it most of a large message and no
    // more: the relay reads of it no more than their shares (each address's, all but the last part
    // of the relay), none of it against the host they call, and a call to that host, made then,
    // crosses both ways. With nothing else on its way, each may finish its message within its
    // share, however pressed the relay is.
    void aCallCrossesWhileFourAddressesFillTheirShares_data()
    {
        QTest::addColumn<qint64>("perAddress");
        QTest::addColumn<qint64>("filled"); // the most the four hold
        QTest::addColumn<qsizetype>("message"); // what the call sends each way
        constexpr qint64 mebibyte = 1024 * 1024;
        QTest::newRow("each its address's share, none of it the host's") << 2 * mebibyte << 8 * mebibyte << qsizetype(mebibyte);
        QTest::newRow("all but the relay's last part") << 4 * mebibyte << 15 * mebibyte << qsizetype(4096);
    }

    void aCallCrossesWhileFourAddressesFillTheirShares()
    {
        QFETCH(qint64, perAddress);
        QFETCH(qint64, filled);
        QFETCH(qsizetype, message);
        ServerOptions options = loopbackOptions();
        options.limits.relayTotal = 16 * 1024 * 1024;
        options.limits.relayPerAddress = perAddress;
        start(options);
        std::vector<std::unique_ptr<PairingClient>> hostSides;
        std::vector<std::unique_ptr<RawClient>> senders;
        const QByteArray unfinished = test::clientFrame(0x82, QByteArray(8 * 1024 * 1024, 'x')).first(6 * 1024 * 1024);
        for (int i = 1; i <= 4; ++i) {
            const auto call = session();
            QVERIFY(call);
            hostSides.push_back(test::joinedAsHost(server_->host(), *host_, *call));
            QVERIFY(hostSides.back());
            senders.push_back(rawViewerSide(*call, QHostAddress(QStringLiteral("127.0.5.%1").arg(i))));
            QVERIFY(senders.back());
            senders.back()->socket().write(unfinished);
        }
        // Each stops at most a piece short of its share; the idle sides' first pieces are beside.
        const qint64 slack = 64 * 1024;
        QTRY_VERIFY_WITH_TIMEOUT(server_->relayHeld() >= filled * 3 / 4, patienceMs);
        QTest::qWait(300);
        QVERIFY2(server_->relayHeld() <= filled + slack, qPrintable(QString::number(server_->relayHeld())));

        const auto call = session();
        QVERIFY(call);
        auto hostSide = test::joinedAsHost(server_->host(), *host_, *call);
        auto viewerSide = test::joined(server_->host(), *call, QStringLiteral("viewer"));
        QVERIFY(hostSide && viewerSide);
        hostSide->socket().sendBinaryMessage(numbered(1, message));
        viewerSide->socket().sendBinaryMessage(numbered(2, message));
        QTRY_COMPARE_WITH_TIMEOUT(viewerSide->heard().size(), 2, patienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(hostSide->heard().size(), 2, patienceMs);
        QVERIFY(viewerSide->heard()[1].bytes == numbered(1, message));
        QVERIFY(hostSide->heard()[1].bytes == numbered(2, message));
        QVERIFY(server_->relayHeld() <= options.limits.relayTotal);
    }

    // A joined side that leaves a message unfinished for the send stall is ended, and with it the
    // pipe; what it held of the relay goes back.
    void anUnfinishedMessageEndsItsPipe_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("a frame cut short") << test::clientFrame(0x82, QByteArray(1024 * 1024, 'u')).first(100 * 1024);
        QTest::newRow("a message without its last frame") << test::clientFrame(0x02, QByteArray(100 * 1024, 'u'));
    }

    void anUnfinishedMessageEndsItsPipe()
    {
        QFETCH(QByteArray, bytes);
        ServerOptions options = loopbackOptions();
        // Long enough that a loaded machine sees what the side holds before it is ended.
        options.times.sendStall = 1s;
        start(options);
        auto viewerSide = rawViewerSide(session_);
        QVERIFY(viewerSide);
        viewerSide->socket().write(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(server_->relayHeld() >= 100 * 1024, patienceMs);
        QVERIFY(viewerSide->waitEnded());
        QVERIFY(hostSide_->waitEnded());
        QVERIFY(hostSide_->closedByFrame());
        QTRY_COMPARE_WITH_TIMEOUT(server_->relayHeld(), qint64(0), patienceMs);
        QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("bỏ dở một tin quá lâu")));
    }

    // Slow readers at twelve pipes, their senders and they each at addresses of their own, would
    // hold the whole relay for as long as six relayed sessions stream 1 MiB messages to readers
    // that take everything, 90 s, three times the send stall. They fill it past half, where each
    // address grows only within its part, sending or reading: the streams go on in theirs, a
    // message every few seconds at the least (a few hundred a second unloaded), and none of them
    // is ended. (A slow reader's sender is ended only should its reader take nothing for the send
    // stall, which unloaded never happens here, and on a machine so busy that this loop's reads
    // stall does.)
    void streamingSessionsOutlastAFullRelay()
    {
        ServerOptions options = loopbackOptions();
        options.limits.relayTotal = 32 * 1024 * 1024;
        options.limits.relayPerAddress = 4 * 1024 * 1024;
        options.limits.callBurst = 64;
        start(options);
        const qsizetype logStart = test::TemporaryStreamLog::contents().size();
        const QByteArray frame = test::clientFrame(0x82, QByteArray(1024 * 1024, 'm'));
        struct Pipe {
            std::unique_ptr<RawClient> sender;
            std::unique_ptr<RawClient> reader;
            qint64 read = 0;
        };
        const auto pipeFrom = [&](const QString& address, const QString& readerAddress) -> std::optional<Pipe> {
            const auto call = session();
            auto reader = call ? rawHostSide(*call, QHostAddress(readerAddress)) : nullptr;
            auto sender = reader ? rawViewerSide(*call, QHostAddress(address)) : nullptr;
            if (!sender)
                return std::nullopt;
            return Pipe{std::move(sender), std::move(reader)};
        };
        std::vector<Pipe> fillers;
        std::vector<Pipe> streams;
        for (int i = 1; i <= 12; ++i) {
            auto pipe = pipeFrom(QStringLiteral("127.0.6.%1").arg(i), QStringLiteral("127.0.16.%1").arg(i));
            QVERIFY(pipe);
            fillers.push_back(std::move(*pipe));
        }
        for (int i = 1; i <= 6; ++i) {
            auto pipe = pipeFrom(QStringLiteral("127.0.7.%1").arg(i), QStringLiteral("127.0.17.%1").arg(i));
            QVERIFY(pipe);
            streams.push_back(std::move(*pipe));
        }
        const auto keepSending = [&frame](Pipe& pipe) {
            QTcpSocket& socket = pipe.sender->socket();
            while (socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() < 8 * frame.size())
                socket.write(frame);
        };
        QElapsedTimer clock;
        clock.start();
        qint64 slowRead = 0;
        qint64 fullMs = 0;
        QElapsedTimer sampled;
        sampled.start();
        while (clock.elapsed() < 90000) {
            for (Pipe& pipe : fillers)
                keepSending(pipe);
            for (Pipe& pipe : streams) {
                keepSending(pipe);
                pipe.read += pipe.reader->socket().readAll().size();
            }
            // The slow readers take 8 KiB a second each, however long a round of this loop takes
            // on a busy machine: their connections make progress, and the relay drains far slower
            // than the senders fill it.
            if (const qint64 due = clock.elapsed() / 1000; due > slowRead) {
                for (Pipe& pipe : fillers)
                    pipe.read += pipe.reader->socket().read((due - slowRead) * 8 * 1024).size();
                slowRead = due;
            }
            if (server_->relayHeld() >= options.limits.relayTotal / 2)
                fullMs += sampled.elapsed();
            sampled.restart();
            QTest::qWait(20);
        }
        const QString log = test::TemporaryStreamLog::contents().mid(logStart);
        qInfo("the relay held half its total or more for %lld ms of 90000; sides ended for an unfinished message: %lld",
              fullMs, qint64(log.count(QStringLiteral("bỏ dở một tin quá lâu"))));
        for (const Pipe& pipe : streams) {
            qInfo("a stream read %lld bytes", pipe.read);
            QCOMPARE(pipe.sender->socket().state(), QAbstractSocket::ConnectedState);
            QCOMPARE(pipe.reader->socket().state(), QAbstractSocket::ConnectedState);
            QVERIFY(pipe.read > 30 * frame.size());
        }
        QVERIFY2(fullMs > 60000, qPrintable(QString::number(fullMs)));
    }

    // Twenty sides from one address each send half of an 8 MB message and fall silent: their
    // address's share holds part of each, and the others wait for its room, each with part of its
    // message read, on each other. Nothing moves on their pipes, and at the real send stall every
    // one is ended with its pipe, those that got room only as the first were ended included: none
    // before the stall, all within half a stall after it (within 32 s unloaded; on a busy machine
    // the twenty take seconds to send, and the sweep comes late), not a stall after one another;
    // what they held goes back. A session that streams beside them from another address goes on
    // all along.
    void sidesWaitingOnEachOtherForRoomAreEndedAtTheStall()
    {
        ServerOptions options = loopbackOptions();
        options.limits.callBurst = 64;
        start(options);
        const qint64 stallMs = qint64(options.times.sendStall.count());
        std::vector<std::unique_ptr<PairingClient>> hostSides;
        std::vector<std::unique_ptr<RawClient>> holders;
        for (int i = 0; i < 20; ++i) {
            const auto call = session();
            QVERIFY(call);
            hostSides.push_back(test::joinedAsHost(server_->host(), *host_, *call));
            QVERIFY(hostSides.back());
            holders.push_back(rawViewerSide(*call, QHostAddress(QStringLiteral("127.0.5.1"))));
            QVERIFY(holders.back());
        }
        const auto call = session();
        QVERIFY(call);
        const auto reader = rawHostSide(*call);
        const auto sender = reader ? rawViewerSide(*call, QHostAddress(QStringLiteral("127.0.7.1"))) : nullptr;
        QVERIFY(sender);

        QElapsedTimer clock;
        clock.start();
        const QByteArray half = test::clientFrame(0x82, QByteArray(8000000, 'h')).first(4 * 1024 * 1024);
        for (const auto& holder : holders)
            holder->socket().write(half);
        const QByteArray picture = test::clientFrame(0x82, QByteArray(64 * 1024, 'p'));
        std::vector<qint64> endedMs(holders.size(), -1);
        qint64 streamed = 0;
        qint64 lastStreamedMs = 0;
        qint64 longestPauseMs = 0;
        const auto allEnded = [&endedMs] { return std::count(endedMs.cbegin(), endedMs.cend(), -1) == 0; };
        while (!allEnded() && clock.elapsed() < stallMs + stallMs / 2 + 10000) {
            while (sender->socket().bytesToWrite() < 8 * picture.size())
                sender->socket().write(picture);
            if (const qint64 read = reader->socket().readAll().size(); read > 0) {
                streamed += read;
                longestPauseMs = std::max(longestPauseMs, clock.elapsed() - lastStreamedMs);
                lastStreamedMs = clock.elapsed();
            }
            for (std::size_t i = 0; i < holders.size(); ++i) {
                if (endedMs[i] < 0 && holders[i]->socket().state() == QAbstractSocket::UnconnectedState)
                    endedMs[i] = clock.elapsed();
            }
            QTest::qWait(20);
        }
        const qint64 streamedMs = clock.elapsed();
        std::vector<qint64> ended = endedMs;
        std::sort(ended.begin(), ended.end());
        QStringList endings;
        for (const qint64 ms : ended)
            endings << QString::number(double(ms) / 1000, 'f', 1);
        qInfo("the sides ended at %s s; the stream moved %.2f MB/s, its longest pause %lld ms", qPrintable(endings.join(u' ')),
              double(streamed) / 1000 / double(streamedMs), longestPauseMs);
        QVERIFY2(allEnded(), qPrintable(QStringLiteral("sides still held: %1 of 20").arg(std::count(endedMs.cbegin(), endedMs.cend(), -1))));
        QVERIFY2(ended.front() >= stallMs && ended.back() <= stallMs + stallMs / 2,
                 qPrintable(QStringLiteral("the sides ended from %1 ms to %2 ms").arg(ended.front()).arg(ended.back())));
        for (const auto& hostSide : hostSides)
            QVERIFY(hostSide->waitEnded());
        // What is left is the stream's own, once its reader has taken what was sent.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         streamed += reader->socket().readAll().size();
                         return server_->relayHeld() <= 4 * 1024 * 1024;
                     },
                     patienceMs),
                 qPrintable(QStringLiteral("the relay holds %1 bytes").arg(server_->relayHeld())));
        // The stream went on while they were held, and goes on.
        QVERIFY2(streamed >= 8 * 1024 * 1024 && longestPauseMs < 10000,
                 qPrintable(QStringLiteral("the stream moved %1 bytes, its longest pause %2 ms").arg(streamed).arg(longestPauseMs)));
        const qint64 before = streamed;
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (sender->socket().bytesToWrite() < 8 * picture.size())
                    sender->socket().write(picture);
                streamed += reader->socket().readAll().size();
                return streamed > before + picture.size();
            },
            patienceMs));
        QCOMPARE(sender->socket().state(), QAbstractSocket::ConnectedState);
    }

    // Forty hosts, their sides at addresses of their own, each send 7 MiB of an 8 MB message into a
    // pipe and fall silent, while the other side of each, at two caller addresses, sends a 1-byte
    // message every two thirds of the stall; they fill the relay's total. A session streams 64 KiB
    // messages beside them from an address of its own. The keepalives move nothing of the hosts'
    // messages: each host's side is ended with its pipe within the stall (and a sweep or a busy
    // machine's lateness) of its last byte. The stream waits for the total only until the relay
    // takes its room back from the addresses beyond their parts whose messages stood: it is never
    // ended, and moves under 1 MB a second for at most 10 s in a row. What they held goes back
    // within a minute. Once with a shorter stall, once at the real one.
    void keepalivesHoldNoRelayBesideAStream_data()
    {
        QTest::addColumn<qint64>("stallMs");
        QTest::newRow("a stall of 10 s") << qint64(10000);
        QTest::newRow("the real stall") << qint64(ServerOptions().times.sendStall.count());
    }

    void keepalivesHoldNoRelayBesideAStream()
    {
        QFETCH(qint64, stallMs);
        ServerOptions options = loopbackOptions();
        options.times.sendStall = std::chrono::milliseconds(stallMs);
        options.limits.callBurst = 64;
        options.limits.connectionsPerAddress = 128;
        start(options);
        struct Held {
            std::unique_ptr<test::PairingHost> host;
            std::unique_ptr<RawClient> sender;    // the host's side
            std::unique_ptr<RawClient> keepalive; // the caller's side
            qint64 unsent = 0;
            qint64 lastByteMs = 0;
            qint64 endedMs = -1;
        };
        std::vector<Held> held;
        for (int i = 0; i < 40; ++i) {
            Held pipe;
            pipe.host = test::registeredHost(server_->host());
            QVERIFY(pipe.host);
            const auto call = test::sessionOfCall(server_->host(), test::idOf(*pipe.host));
            QVERIFY(call);
            pipe.sender = rawSide(test::hostJoin(*pipe.host, *call), QHostAddress(QStringLiteral("127.0.9.%1").arg(1 + i)));
            pipe.keepalive = pipe.sender ? rawViewerSide(*call, QHostAddress(QStringLiteral("127.0.8.%1").arg(1 + i % 2))) : nullptr;
            QVERIFY(pipe.keepalive);
            held.push_back(std::move(pipe));
        }
        const auto call = session();
        QVERIFY(call);
        const auto reader = rawHostSide(*call);
        const auto sender = reader ? rawViewerSide(*call, QHostAddress(QStringLiteral("127.0.7.1"))) : nullptr;
        QVERIFY(sender);
        // The stream's reader takes all that came at each turn of this thread.
        reader->socket().setReadBufferSize(0);

        const qint64 keepaliveMs = stallMs * 2 / 3;
        const QByteArray unfinished = test::clientFrame(0x82, QByteArray(8000000, 'h')).first(7 * 1024 * 1024);
        const QByteArray keepalive = test::clientFrame(0x82, QByteArray(1, 'k'));
        const QByteArray picture = test::clientFrame(0x82, QByteArray(64 * 1024, 'p'));
        QElapsedTimer clock;
        clock.start();
        for (Held& pipe : held) {
            pipe.sender->socket().write(unfinished);
            pipe.unsent = pipe.sender->socket().bytesToWrite();
        }
        test::StreamPace pace;
        // The second the relay's total was first held: until then a busy machine's I/O threads
        // are reading the hosts' bytes, and the stream's pace is theirs, not the relay's.
        std::optional<std::size_t> fullAt;
        qint64 keptAlive = 0;
        const auto allEnded = [&held] {
            return std::all_of(held.cbegin(), held.cend(), [](const Held& pipe) { return pipe.endedMs >= 0; });
        };
        const auto stream = [&] {
            while (sender->socket().state() == QAbstractSocket::ConnectedState
                   && sender->socket().bytesToWrite() < 32 * picture.size())
                sender->socket().write(picture);
            pace.moved(clock.elapsed(), reader->socket().readAll().size());
            if (!fullAt && server_->relayHeld() >= options.limits.relayTotal * 7 / 8)
                fullAt = std::size_t(clock.elapsed() / 1000);
        };
        // Until every held pipe has ended, and a while after, to see the stream go on.
        qint64 allEndedMs = -1;
        while (clock.elapsed() < stallMs * 2 + 20000 && (allEndedMs < 0 || clock.elapsed() < allEndedMs + 5000)) {
            stream();
            if (const qint64 due = clock.elapsed() / keepaliveMs; due > keptAlive) {
                for (Held& pipe : held) {
                    if (pipe.endedMs < 0)
                        pipe.keepalive->socket().write(keepalive);
                }
                keptAlive = due;
            }
            for (Held& pipe : held) {
                if (pipe.endedMs >= 0)
                    continue;
                if (const qint64 unsent = pipe.sender->socket().bytesToWrite(); unsent < pipe.unsent) {
                    pipe.unsent = unsent;
                    pipe.lastByteMs = clock.elapsed();
                }
                if (pipe.sender->socket().state() == QAbstractSocket::UnconnectedState)
                    pipe.endedMs = clock.elapsed();
            }
            if (allEndedMs < 0 && allEnded())
                allEndedMs = clock.elapsed();
            QTest::qWait(20);
        }
        const qint64 slowest = pace.longestRunUnder(1000000, fullAt.value_or(pace.seconds()));
        qint64 latest = 0;
        QStringList endings;
        for (const Held& pipe : held) {
            latest = std::max(latest, pipe.endedMs - pipe.lastByteMs);
            endings << QString::number(double(pipe.endedMs) / 1000, 'f', 1);
        }
        qInfo("held pipes ended at %s s, at most %lld ms after their last bytes; the relay was full from %lld s, and "
              "the stream's longest run under 1 MB/s from then %lld s",
              qPrintable(endings.join(u' ')), latest, fullAt ? qint64(*fullAt) : qint64(-1), slowest);
        QVERIFY2(allEnded(), qPrintable(QStringLiteral("pipes still held: %1 of 40")
                                            .arg(std::count_if(held.cbegin(), held.cend(), [](const Held& pipe) { return pipe.endedMs < 0; }))));
        QVERIFY2(latest <= stallMs + 10000, qPrintable(QString::number(latest)));
        for (const Held& pipe : held)
            QVERIFY(pipe.keepalive->waitEnded());
        QCOMPARE(sender->socket().state(), QAbstractSocket::ConnectedState);
        QCOMPARE(reader->socket().state(), QAbstractSocket::ConnectedState);
        // The stream's slow runs once the relay is full come from the holders' room coming back; a
        // Debug server beside a whole test run adds its own seconds, so the bound is half the stall
        // and never under 10 s: the old relay held the stream at nothing until it ended it.
        const qint64 slowestAllowed = std::max<qint64>(10, stallMs / 2000);
        QVERIFY2(slowest <= slowestAllowed, qPrintable(QString::number(slowest)));
        // What is left is the stream's own, once its reader has taken what was sent.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         reader->socket().readAll();
                         return server_->relayHeld() <= 8 * 1024 * 1024;
                     },
                     60000),
                 qPrintable(QStringLiteral("the relay holds %1 bytes").arg(server_->relayHeld())));
    }

    // A pipe whose reader takes nothing ends, both sides, after the send stall.
    void aStalledPipeIsClosed()
    {
        ServerOptions options = loopbackOptions();
        options.times.sendStall = 500ms;
        options.limits.pipeBacklog = 256 * 1024;
        start(options);
        const auto viewerSide = rawViewerSide(session_);
        QVERIFY(viewerSide);
        for (int i = 0; i < 32; ++i)
            hostSide_->socket().sendBinaryMessage(numbered(i, 1024 * 1024));
        QVERIFY(hostSide_->waitEnded());
        QVERIFY(hostSide_->closedByFrame());
        // The reader's side is gone from the server; a client that neither reads nor sends hears
        // nothing of it.
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), 1, patienceMs);
        QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("không đọc những gì được gửi")));
    }

    // A pipe's side that the server closes ends within the close linger whatever it does
    // meanwhile, and nothing of it stays: when the other side goes while its read waits in the
    // middle of a text message whose rest, sent after the close frame, is no UTF-8; or when the
    // server stops while a write to it waits for a client that does not read.
    void aClosedSideEndsWithinTheLinger_data()
    {
        QTest::addColumn<bool>("reads");
        QTest::newRow("a text message broken after the close frame") << true;
        QTest::newRow("a write it does not take") << false;
    }

    void aClosedSideEndsWithinTheLinger()
    {
        QFETCH(bool, reads);
        ServerOptions options = loopbackOptions();
        start(options);
        const auto viewerSide = rawViewerSide(session_);
        QVERIFY(viewerSide);
        QByteArray text(8000, 't');
        text[6000] = char(0xFF);
        const QByteArray frame = test::clientFrame(0x81, text);
        if (reads) {
            viewerSide->socket().write(frame.first(4000));
        } else {
            for (int i = 0; i < 8; ++i)
                hostSide_->socket().sendBinaryMessage(numbered(i, 1024 * 1024));
        }
        QTest::qWait(300);
        QElapsedTimer ending;
        ending.start();
        if (reads) {
            hostSide_->socket().abort();
            QCOMPARE(viewerSide->read(2).size(), 2);
            QCOMPARE(quint8(viewerSide->frames().value(1).at(0)), quint8(0x88));
            viewerSide->socket().write(frame.mid(4000));
        } else {
            server_->stop();
        }
        // The host's control connection stays while the server runs.
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), reads ? 1 : 0, patienceMs);
        // Well inside the send stall, the only other end of a side stuck like this.
        const qint64 lingerMs = qint64(options.times.closeLinger.count());
        QVERIFY2(ending.elapsed() < lingerMs + 5000, qPrintable(QString::number(ending.elapsed())));
        // A client that reads nothing learns of the end only once it reads what came before.
        viewerSide->read(1 << 20);
        QVERIFY(viewerSide->waitEnded());
    }

    // A side that is not read, held back behind what its peer does not take, is still watched for
    // its end: when it aborts beside a 64 MiB backlog, its peer, which reads nothing, is closed at
    // once and ends within the close linger, not at the send stall.
    void anAbortedSideBesideABacklogEndsItsPipe()
    {
        const ServerOptions options = loopbackOptions();
        start(options);
        const qsizetype logStart = test::TemporaryStreamLog::contents().size();
        const int before = server_->connections();
        const auto call = session();
        QVERIFY(call);
        const auto stuck = rawHostSide(*call);
        QVERIFY(stuck);
        const auto sender = rawViewerSide(*call, QHostAddress(QStringLiteral("127.0.5.1")));
        QVERIFY(sender);
        const QByteArray frame = test::clientFrame(0x82, QByteArray(1024 * 1024, 's'));
        for (int i = 0; i < 64; ++i)
            sender->socket().write(frame);
        // Past the stuck side's backlog and the kernel's buffers, the sender is no longer read.
        QTest::qWait(1000);
        QVERIFY2(sender->socket().bytesToWrite() > 32 * 1024 * 1024, qPrintable(QString::number(sender->socket().bytesToWrite())));

        // An abort: the connection is reset.
        const linger reset{1, 0};
        QCOMPARE(::setsockopt(int(sender->socket().socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        sender->socket().abort();
        QElapsedTimer ending;
        ending.start();
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), before, patienceMs);
        const qint64 lingerMs = qint64(options.times.closeLinger.count());
        QVERIFY2(ending.elapsed() < lingerMs + 5000, qPrintable(QString::number(ending.elapsed())));
        QVERIFY(!test::TemporaryStreamLog::contents().mid(logStart).contains(QStringLiteral("không đọc những gì được gửi")));
        // A client that reads nothing learns of the end only once it reads what came before.
        stuck->read(1 << 20);
        QVERIFY(stuck->waitEnded());
    }
};

QTEST_GUILESS_MAIN(PipeRelayTest)
#include "pipe_relay_test.moc"
