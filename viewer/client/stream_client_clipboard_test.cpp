/*
 * Tests the clipboard exchange on a private Xvfb display, where one X11Clipboard is handed to the
 * client and a second stands for the user's other applications. Each test starts a TestHost,
 * copies text there before the client exists, and connects directly with a 100 ms poll, so that
 * text must never reach the host. What the host received is read back from its clipboard payloads
 * as UTF-8.
 */
#include "viewer/client/stream_client.h"
#include "viewer/client/testing/client_test_services.h"
#include "viewer/client/testing/test_host.h"

#include "platform/x11/x11_clipboard.h"
#include "platform/x11/xvfb_session.h"
#include "protocol/session/wire_packing.h"

#include <QTest>

#include <memory>

using namespace ryn;
using State = StreamClient::State;

// The clipboard between the two machines, on a private X server where another clipboard client
// stands for the user's other applications.
class StreamClientClipboardTest : public QObject {
    Q_OBJECT

    test::ClientTestServices world_;
    XvfbSession session_;
    std::shared_ptr<X11Clipboard> clipboard_;
    std::unique_ptr<X11Clipboard> elsewhere_;
    std::unique_ptr<test::TestHost> host_;
    std::shared_ptr<StreamClient> client_;

    void copyElsewhere(const QString& text)
    {
        // Waits until the client's clipboard sees the change count rise, so the next poll is sure
        // to find the copy.
        const qint64 before = clipboard_->changeCount();
        elsewhere_->writeText(text);
        QTRY_VERIFY(clipboard_->changeCount() > before);
    }

    std::optional<QString> pasteElsewhere()
    {
        std::optional<QString> pasted;
        bool done = false;
        elsewhere_->readText([&](std::optional<QString> text) {
            pasted = std::move(text);
            done = true;
        });
        // Up to 5 s for the read; a timeout gives nullopt.
        return QTest::qWaitFor([&] { return done; }, 5000) ? pasted : std::nullopt;
    }

    QStringList clipboardsSent() const
    {
        QStringList texts;
        for (const QByteArray& payload : host_->payloadsOf(StreamMessage::clipboard))
            texts.append(QString::fromUtf8(payload));
        return texts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(world_.start());
        QVERIFY(session_.start());
        clipboard_ = X11Clipboard::open(session_.displayName());
        elsewhere_ = X11Clipboard::open(session_.displayName());
        QVERIFY(clipboard_ && elsewhere_);
    }

    void init()
    {
        world_.renew();
        host_ = std::make_unique<test::TestHost>(test::TestHost::Options{});
        QVERIFY(host_->listen());
        // Copied before the session, so a test sending only its own copies shows this one stays
        // here.
        copyElsewhere(QStringLiteral("there before the session"));
        StreamClient::Times times;
        times.clipboardPoll = std::chrono::milliseconds(100);
        StreamClient::Services services = world_.services(times);
        services.clipboard = clipboard_;
        client_ = StreamClient::create(services);
        client_->connectDirect(QStringLiteral("127.0.0.1"), host_->port(), QStringLiteral("123456782"),
                               QStringLiteral("424242"));
        QTRY_COMPARE(client_->state(), State::connected);
    }

    void cleanup()
    {
        test::ClientTestServices::dismiss(client_);
        host_.reset();
    }

    void aCopyHereGoesToTheHost()
    {
        copyElsewhere(QStringLiteral("copied here"));
        QTRY_COMPARE(clipboardsSent(), QStringList{"copied here"});
        // About three polls at 100 ms.
        QTest::qWait(300); // further polls: the same copy is not sent again
        QCOMPARE(clipboardsSent(), QStringList{"copied here"});
    }

    void theHostsClipboardLandsHereAndStays()
    {
        host_->sendSealed(StreamMessage::clipboard, packForWire(QString(400, QChar(u'ẽ')).toUtf8()));
        QTRY_COMPARE(pasteElsewhere(), QString(400, QChar(u'ẽ')));
        // Sent without packForWire, unlike the first; the earlier text must stay on the clipboard.
        host_->sendSealed(StreamMessage::clipboard, "\xc3\x28");
        QTest::qWait(300);
        QCOMPARE(pasteElsewhere(), QString(400, QChar(u'ẽ')));
        // The host's text written here is never sent back to it.
        QVERIFY(clipboardsSent().isEmpty());
    }

    void textsUpTo99999CharactersAsTheUserSeesThem()
    {
        // A letter and its combining accent count once.
        const QString longest = QStringLiteral("e\u0301").repeated(99999);
        // Each "e" and its combining accent count as one, so 198 grapheme-level code units make 99
        // 999 graphemes.
        copyElsewhere(longest);
        QTRY_COMPARE(clipboardsSent().size(), 1);
        QCOMPARE(clipboardsSent().first(), longest);
        // One character too many: never sent, so only "short again" raises the count to 2.
        copyElsewhere(QString(100000, QLatin1Char('a')));
        copyElsewhere(QStringLiteral("short again"));
        QTRY_COMPARE(clipboardsSent().size(), 2);
        QCOMPARE(clipboardsSent().last(), QStringLiteral("short again"));
    }
};

QTEST_GUILESS_MAIN(StreamClientClipboardTest)
#include "stream_client_clipboard_test.moc"
