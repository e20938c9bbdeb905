// The clipboard between a viewer's stream client and the host's stream server through a real
// session on loopback, each on an X server of its own where xclip stands for the user's other
// applications: texts go both ways, none comes back as an echo, and long texts stay home.
#include "base/testing/temporary_stream_log.h"
#include "e2e/testing/session_pair.h"
#include "host/server/services/clipboard_sync.h"
#include "host/server/testing/server_probe.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/xclip.h"
#include "platform/x11/xvfb_session.h"
#include "viewer/client/testing/client_test_services.h"

#include <QTest>

using namespace ryn;

namespace {

constexpr int waitMs = 10000;

// The host's lines for a text sent to the viewer and for one received from it.
const QString sentLine = QStringLiteral("gửi clipboard sang khách");
const QString receivedLine = QStringLiteral("nhận clipboard từ khách");

qsizetype logged(const QString& line)
{
    return test::TemporaryStreamLog::contents().count(line);
}

} // namespace

class ClipboardTest : public QObject {
    Q_OBJECT

    test::ServerTestEnvironment environment_;
    test::ClientTestServices world_;
    XvfbSession hostX_;
    XvfbSession viewerX_;
    std::shared_ptr<X11Clipboard> hostClipboard_;
    std::shared_ptr<X11Clipboard> viewerClipboard_;
    std::unique_ptr<Xclip> onHost_;
    std::unique_ptr<Xclip> onViewer_;
    std::unique_ptr<test::SessionPair> pair_;

    // A session whose two clipboards are polled at these periods; `squeeze` is the viewer's wish
    // for packed texts as the host applies it.
    bool connect(std::chrono::milliseconds hostPoll, std::chrono::milliseconds viewerPoll, bool squeeze)
    {
        StreamClient::Times times;
        times.clipboardPoll = viewerPoll;
        StreamClient::Services services = world_.services(times);
        services.clipboard = viewerClipboard_;
        pair_ = std::make_unique<test::SessionPair>(services);
        const auto sync = pair_->add(
            std::make_shared<ClipboardSync>(pair_->host.server, hostClipboard_, ClipboardSync::Timing{hostPoll}));
        if (!pair_->connect())
            return false;
        LinkProfile profile;
        profile.squeeze = squeeze;
        // As the server hands on what the adaptation applied, on its queue.
        const auto guest = test::ServerProbe(pair_->host.server).guest();
        pair_->host.server.queue().sync([&] { sync->linkProfileApplied(profile, guest); });
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(environment_.start());
        QVERIFY(world_.start());
        QVERIFY(hostX_.start());
        QVERIFY(viewerX_.start());
        hostClipboard_ = X11Clipboard::open(hostX_.displayName());
        viewerClipboard_ = X11Clipboard::open(viewerX_.displayName());
        QVERIFY(hostClipboard_ && viewerClipboard_);
        onHost_ = std::make_unique<Xclip>(hostX_.display(), hostX_.displayName());
        onViewer_ = std::make_unique<Xclip>(viewerX_.display(), viewerX_.displayName());
    }

    void init() { world_.renew(); }

    void cleanup() { pair_.reset(); }

    void cleanupTestCase()
    {
        onHost_.reset();
        onViewer_.reset();
        hostClipboard_.reset();
        viewerClipboard_.reset();
    }

    // At the real poll periods, packed and plain: a copy on either side can be pasted on the other
    // within a couple of seconds, and neither is sent back.
    void copiesGoBothWaysWithoutEchoes_data()
    {
        QTest::addColumn<bool>("squeeze");
        QTest::newRow("packed") << true;
        QTest::newRow("plain") << false;
    }

    void copiesGoBothWaysWithoutEchoes()
    {
        QFETCH(bool, squeeze);
        QVERIFY(connect(std::chrono::milliseconds(1000), std::chrono::milliseconds(1500), squeeze));
        const qsizetype sent = logged(sentLine);
        const qsizetype received = logged(receivedLine);
        const QString fromHost = QString(300, QChar(u'ư')) + QStringLiteral(" from the host");
        QVERIFY(onHost_->copy(fromHost));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(onViewer_->paste()), fromHost, waitMs);
        QVERIFY(onViewer_->copy(QStringLiteral("from the viewer ☕")));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(onHost_->paste()), QStringLiteral("from the viewer ☕"), waitMs);
        QTest::qWait(3500); // more than two polls on each side
        QCOMPARE(logged(sentLine), sent + 1);
        QCOMPARE(logged(receivedLine), received + 1);
        QCOMPARE(QString::fromUtf8(onViewer_->paste()), QStringLiteral("from the viewer ☕"));
    }

    // Texts above 99,999 characters stay on the machine they were copied on, from either side.
    void longTextsStayHome()
    {
        QVERIFY(connect(std::chrono::milliseconds(100), std::chrono::milliseconds(100), true));
        QVERIFY(onHost_->copy(QString(100000, QLatin1Char('h'))));
        QVERIFY(onViewer_->copy(QString(100000, QLatin1Char('v'))));
        QTest::qWait(500);
        QCOMPARE(onHost_->paste(), QByteArray(100000, 'h'));
        QCOMPARE(onViewer_->paste(), QByteArray(100000, 'v'));
        QVERIFY(onHost_->copy(QStringLiteral("short from the host")));
        QTRY_COMPARE_WITH_TIMEOUT(onViewer_->paste(), QByteArray("short from the host"), waitMs);
        QVERIFY(onViewer_->copy(QString(99999, QLatin1Char('v'))));
        QTRY_COMPARE_WITH_TIMEOUT(onHost_->paste().size(), 99999, waitMs);
    }
};

QTEST_GUILESS_MAIN(ClipboardTest)
#include "clipboard_test.moc"
