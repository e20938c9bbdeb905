#include "host/server/services/clipboard_sync.h"

#include "base/testing/temporary_stream_log.h"
#include "host/server/testing/server_fixture.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/xclip.h"
#include "platform/x11/xvfb_session.h"
#include "protocol/session/wire_packing.h"

#include <QTest>

using namespace ryn;
using test::ServerFixture;
using test::TestViewer;

namespace {

constexpr int waitMs = 10000;

// A short poll for most tests; one test keeps the real one.
ClipboardSync::Timing quick()
{
    return {std::chrono::milliseconds(100)};
}

// A server with the clipboard service, and a viewer that proved the passcode and was greeted.
struct Session {
    ServerFixture f;
    std::shared_ptr<ClipboardSync> clipboardSync;
    std::unique_ptr<TestViewer> viewer;

    Session(const std::shared_ptr<X11Clipboard>& clipboard, ClipboardSync::Timing timing)
        : clipboardSync(std::make_shared<ClipboardSync>(f.server, clipboard, timing))
    {
        f.server.queue().sync([&] { f.server.addService(clipboardSync); });
    }

    bool admit(bool squeeze = false)
    {
        viewer = TestViewer::overTcp(f.port());
        if (!viewer->prove(f.passcode(), ServerFixture::machineID)
            || !QTest::qWaitFor([&] { return viewer->frames->first(StreamMessage::hello).has_value(); }, waitMs))
            return false;
        // The service hears of the viewer's profile as the adaptation's applying it tells every
        // service.
        LinkProfile profile;
        profile.squeeze = squeeze;
        const net::SessionConnection::Ptr guest = test::ServerProbe(f.server).guest();
        f.server.queue().sync([&] { clipboardSync->linkProfileApplied(profile, guest); });
        return true;
    }

    QList<QByteArray> clipboards() const
    {
        QList<QByteArray> payloads;
        for (const auto& frame : viewer->frames->frames())
            if (frame.type == StreamMessage::clipboard)
                payloads << frame.payload;
        return payloads;
    }
};

QByteArray packedDeflated(const QByteArray& text)
{
    const QByteArray packed = packForWire(text);
    return packed.startsWith(WirePacking::deflatedFlag) ? packed : QByteArray();
}

} // namespace

// The host's clipboard on a private X server, where xclip stands for the user's other applications.
class ClipboardSyncTest : public QObject {
    Q_OBJECT

    test::ServerTestEnvironment environment_;
    XvfbSession xvfb_;
    std::shared_ptr<X11Clipboard> clipboard_;
    std::unique_ptr<Xclip> xclip_;

private slots:
    void initTestCase()
    {
        QVERIFY(environment_.start());
        QVERIFY(xvfb_.start());
        clipboard_ = X11Clipboard::open(xvfb_.displayName());
        QVERIFY(clipboard_);
        xclip_ = std::make_unique<Xclip>(xvfb_.display(), xvfb_.displayName());
    }

    void cleanupTestCase()
    {
        xclip_.reset();
        clipboard_.reset();
    }

    void aCopyOnTheHostReachesTheViewer_data()
    {
        QTest::addColumn<bool>("squeeze");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("payload");
        const QString letters(300, QLatin1Char('a'));
        QTest::newRow("plain") << false << QStringLiteral("chào ☕") << QStringLiteral("chào ☕").toUtf8();
        QTest::newRow("plain, long") << false << letters << letters.toUtf8();
        QTest::newRow("packed, short: flag 0") << true << QStringLiteral("ten bytes!") << QByteArray("\x00ten bytes!", 11);
        QTest::newRow("packed, 300 bytes: flag 1 and deflated") << true << letters << packedDeflated(letters.toUtf8());
    }

    void aCopyOnTheHostReachesTheViewer()
    {
        QFETCH(bool, squeeze);
        QFETCH(QString, text);
        QFETCH(QByteArray, payload);
        QVERIFY(!payload.isEmpty());
        Session session(clipboard_, quick());
        QVERIFY(session.admit(squeeze));
        QVERIFY(xclip_->copy(text));
        QTRY_COMPARE_WITH_TIMEOUT(session.clipboards(), QList<QByteArray>{payload}, waitMs);
        QTest::qWait(400); // further polls: the same copy goes once
        QCOMPARE(session.clipboards().size(), 1);
        QVERIFY(test::TemporaryStreamLog::contents().contains(
            QStringLiteral("gửi clipboard sang khách: %1 ký tự").arg(text.size())));
    }

    // At the real poll period: what the clipboard held at the start stays, a later copy goes
    // within about a second.
    void whatWasCopiedBeforeTheSessionStays()
    {
        QVERIFY(xclip_->copy(QStringLiteral("before the viewer came")));
        Session session(clipboard_, {});
        QVERIFY(session.admit());
        QTest::qWait(2500);
        QVERIFY(session.clipboards().isEmpty());
        QVERIFY(xclip_->copy(QStringLiteral("after")));
        QTRY_COMPARE_WITH_TIMEOUT(session.clipboards(), QList<QByteArray>{"after"}, 3000);
    }

    void textsUpTo99999Characters()
    {
        Session session(clipboard_, quick());
        QVERIFY(session.admit());
        const QString longest(99999, QChar(u'ẽ'));
        QVERIFY(xclip_->copy(longest));
        QTRY_COMPARE_WITH_TIMEOUT(session.clipboards().size(), 1, waitMs);
        QVERIFY(session.clipboards().first() == longest.toUtf8());
        QVERIFY(xclip_->copy(QString(100000, QLatin1Char('b'))));
        QTest::qWait(400);
        QVERIFY(xclip_->copy(QStringLiteral("short again")));
        QTRY_COMPARE_WITH_TIMEOUT(session.clipboards().size(), 2, waitMs);
        QCOMPARE(session.clipboards().last(), QByteArray("short again"));
    }

    void aTextFromTheViewerIsPastedHereAndNotSentBack_data()
    {
        QTest::addColumn<bool>("squeeze");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("text");
        const QString long400(400, QChar(u'ơ'));
        QTest::newRow("plain") << false << QByteArray("abc") << QStringLiteral("abc");
        QTest::newRow("packed") << true << packForWire(long400.toUtf8()) << long400;
        // Neither 0x00 nor 0x01 first: it does not unpack and is taken as it came.
        QTest::newRow("bare while packing") << true << QByteArray("bare") << QStringLiteral("bare");
    }

    void aTextFromTheViewerIsPastedHereAndNotSentBack()
    {
        QFETCH(bool, squeeze);
        QFETCH(QByteArray, payload);
        QFETCH(QString, text);
        Session session(clipboard_, quick());
        QVERIFY(session.admit(squeeze));
        const qint64 before = clipboard_->changeCount();
        session.viewer->sendSealed(StreamMessage::clipboard, payload);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(xclip_->paste()), text, waitMs);
        // The same text again is only logged: the clipboard changes once.
        session.viewer->sendSealed(StreamMessage::clipboard, payload);
        QTest::qWait(500);
        QCOMPARE(clipboard_->changeCount(), before + 1);
        QVERIFY(session.clipboards().isEmpty());
    }

    // Past the clipboard's limit, plain or packed, a viewer's text is refused without being
    // inflated whole, and the session goes on.
    void aTextPastTheLimitIsRefused_data()
    {
        QTest::addColumn<bool>("squeeze");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("plain, 100000 characters") << false << QByteArray(100000, 'b');
        QTest::newRow("plain, 4 MiB") << false << QByteArray(4 << 20, 'c');
        QTest::newRow("packed, 100000 characters") << true << packForWire(QByteArray(100000, 'b'));
        QTest::newRow("packed, 64 MiB of one byte") << true << packForWire(QByteArray(64 << 20, 'a'));
    }

    void aTextPastTheLimitIsRefused()
    {
        QFETCH(bool, squeeze);
        QFETCH(QByteArray, payload);
        Session session(clipboard_, quick());
        QVERIFY(session.admit(squeeze));
        QVERIFY(xclip_->copy(QStringLiteral("kept")));
        QTRY_COMPARE_WITH_TIMEOUT(session.clipboards().size(), 1, waitMs);
        for (int i = 0; i < 20; ++i)
            session.viewer->sendSealed(StreamMessage::clipboard, payload);
        session.viewer->sendSealed(StreamMessage::ping, "after");
        // The pong comes after the session's own messages: up to 80 MiB to open first, which a
        // loaded machine under the sanitizers takes its time over.
        QTRY_VERIFY_WITH_TIMEOUT(session.viewer->frames->first(StreamMessage::pong).has_value(), 4 * waitMs);
        QCOMPARE(xclip_->paste(), QByteArray("kept"));
        QVERIFY(TestViewer::overTcp(session.f.port())->greeting());
    }

    void whatIsNotUtf8IsDropped()
    {
        Session session(clipboard_, quick());
        QVERIFY(session.admit());
        QVERIFY(xclip_->copy(QStringLiteral("kept")));
        QTRY_COMPARE_WITH_TIMEOUT(session.clipboards().size(), 1, waitMs);
        session.viewer->sendSealed(StreamMessage::clipboard, "\xc3\x28");
        session.viewer->sendSealed(StreamMessage::clipboard, "");
        session.viewer->sendSealed(StreamMessage::ping, "after");
        QTRY_VERIFY_WITH_TIMEOUT(session.viewer->frames->first(StreamMessage::pong).has_value(), waitMs);
        QCOMPARE(xclip_->paste(), QByteArray("kept"));
    }

    // The last text exchanged outlives the session: copied again on the host, it is not offered
    // to the next viewer, who gets the next new text.
    void noEchoIntoTheNextSession()
    {
        auto session = std::make_unique<Session>(clipboard_, quick());
        QVERIFY(session->admit());
        session->viewer->sendSealed(StreamMessage::clipboard, "shared");
        QTRY_COMPARE_WITH_TIMEOUT(xclip_->paste(), QByteArray("shared"), waitMs);
        session->viewer.reset();
        QTRY_VERIFY_WITH_TIMEOUT(session->f.server.clientDescription().isEmpty(), waitMs);
        QVERIFY(session->admit());
        QVERIFY(xclip_->copy(QStringLiteral("shared")));
        QTest::qWait(400);
        QVERIFY(session->clipboards().isEmpty());
        QVERIFY(xclip_->copy(QStringLiteral("new")));
        QTRY_COMPARE_WITH_TIMEOUT(session->clipboards(), QList<QByteArray>{"new"}, waitMs);
    }
};

QTEST_GUILESS_MAIN(ClipboardSyncTest)
#include "clipboard_sync_test.moc"
