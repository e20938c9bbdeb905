// The relay's bounds with real clients on loopback: what all pipes hold together, and a pipe whose
// reader takes nothing.
#include "base/testing/temporary_stream_log.h"
#include "tools/pairing-server/client_socket.h"
#include "tools/pairing-server/pairing_server.h"
#include "tools/pairing-server/testing/pairing_calls.h"
#include "tools/pairing-server/testing/raw_client.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>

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
        hostSide_ = test::joined(server_->host(), session_, QStringLiteral("host"));
        QVERIFY(hostSide_);
    }

    std::optional<QString> session() { return test::sessionOfCall(server_->host(), test::idOf(*host_)); }

    // The reason a first join of a new call's pipe gets; "ok" when it is joined.
    QString firstJoin()
    {
        const auto call = session();
        PairingClient side(server_->host());
        if (!call || !side.waitConnected())
            return QStringLiteral("(no call)");
        side.send(test::join(*call, QStringLiteral("host")));
        if (!QTest::qWaitFor([&side] { return !side.heard().isEmpty() || side.ended(); }, patienceMs))
            return QStringLiteral("(no answer)");
        const test::HeardMessage answer = side.heard().value(0);
        return answer.type() == u"ok" ? answer.type() : test::reasonOf(answer.object());
    }

private slots:
    void initTestCase() { QVERIFY(log_.start()); }
    void cleanup()
    {
        hostSide_.reset();
        host_.reset();
        server_.reset();
    }

    // Past the bound, a new pipe is refused as an expired one and the sender is no longer read, so
    // that the relay holds about the bound; the second side of a waiting pipe still joins and takes
    // everything, and then new pipes join again.
    void theRelaysTotalIsBounded()
    {
        ServerOptions options = loopbackOptions();
        options.limits.relayTotal = 1024 * 1024;
        start(options);
        constexpr int messages = 12;
        constexpr qsizetype size = 512 * 1024;
        for (int i = 0; i < messages; ++i)
            hostSide_->socket().sendBinaryMessage(numbered(i, size));
        QTRY_VERIFY_WITH_TIMEOUT(server_->pendingJoins().value(0).waitingBytes >= options.limits.relayTotal, patienceMs);
        // What was read on its way when the bound was reached comes in; nothing after it.
        QTest::qWait(300);
        const qint64 held = server_->pendingJoins().value(0).waitingBytes;
        QVERIFY2(held <= options.limits.relayTotal + ClientSocket::readAhead + 2 * size, qPrintable(QString::number(held)));
        QCOMPARE(firstJoin(), QStringLiteral("expired"));
        QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("bộ đệm chuyển tiếp đầy")));

        auto viewerSide = test::joined(server_->host(), session_, QStringLiteral("viewer"));
        QVERIFY(viewerSide);
        QTRY_COMPARE_WITH_TIMEOUT(viewerSide->heard().size(), 1 + messages, patienceMs);
        for (int i = 0; i < messages; ++i)
            QVERIFY(viewerSide->heard()[1 + i].bytes == numbered(i, size));
        QCOMPARE(firstJoin(), QStringLiteral("ok"));
    }

    // A pipe whose reader takes nothing ends, both sides, after the send stall.
    void aStalledPipeIsClosed()
    {
        ServerOptions options = loopbackOptions();
        options.times.sendStall = 500ms;
        options.limits.pipeBacklog = 256 * 1024;
        start(options);
        RawClient viewerSide(server_->plainPorts().first());
        QVERIFY(viewerSide.upgrade(test::upgradeRequest()).startsWith("HTTP/1.1 101"));
        viewerSide.sendFrame(0x81, QJsonDocument(test::join(session_, QStringLiteral("viewer"))).toJson(QJsonDocument::Compact));
        QCOMPARE(viewerSide.read(1).value(0), QByteArray("{\"type\":\"ok\"}"));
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
        RawClient viewerSide(server_->plainPorts().first());
        QVERIFY(viewerSide.upgrade(test::upgradeRequest()).startsWith("HTTP/1.1 101"));
        viewerSide.sendFrame(0x81, QJsonDocument(test::join(session_, QStringLiteral("viewer"))).toJson(QJsonDocument::Compact));
        QCOMPARE(viewerSide.read(1).value(0), QByteArray("{\"type\":\"ok\"}"));
        QByteArray text(8000, 't');
        text[6000] = char(0xFF);
        const QByteArray frame = test::clientFrame(0x81, text);
        if (reads) {
            viewerSide.socket().write(frame.first(4000));
        } else {
            for (int i = 0; i < 8; ++i)
                hostSide_->socket().sendBinaryMessage(numbered(i, 1024 * 1024));
        }
        QTest::qWait(300);
        QElapsedTimer ending;
        ending.start();
        if (reads) {
            hostSide_->socket().abort();
            QCOMPARE(viewerSide.read(2).size(), 2);
            QCOMPARE(quint8(viewerSide.frames().value(1).at(0)), quint8(0x88));
            viewerSide.socket().write(frame.mid(4000));
        } else {
            server_->stop();
        }
        // The host's control connection stays while the server runs.
        QTRY_COMPARE_WITH_TIMEOUT(server_->connections(), reads ? 1 : 0, patienceMs);
        const qint64 lingerMs = qint64(options.times.closeLinger.count());
        QVERIFY2(ending.elapsed() < lingerMs + 1500, qPrintable(QString::number(ending.elapsed())));
        // A client that reads nothing learns of the end only once it reads what came before.
        viewerSide.read(1 << 20);
        QVERIFY(viewerSide.waitEnded());
    }
};

QTEST_GUILESS_MAIN(PipeRelayTest)
#include "pipe_relay_test.moc"
