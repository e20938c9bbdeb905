#include "host/server/services/shortcut_actions.h"

#include "base/testing/temporary_stream_log.h"
#include "platform/x11/ewmh.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"

#include <QTest>

using namespace ryn;

namespace {

constexpr int waitMs = 10000;

} // namespace

// The viewer's named shortcuts on a private X server with a window manager.
class ShortcutActionsTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    XvfbSession xvfb_;
    std::unique_ptr<TestWindow> window_;

    bool showingDesktop() { return Ewmh(xvfb_.display()).showingDesktop(); }
    bool windowShown() { return Ewmh(xvfb_.display()).isViewable(window_->id()); }

    static QString log() { return test::TemporaryStreamLog::contents(); }

private slots:
    void initTestCase()
    {
        QVERIFY(log_.start());
        QVERIFY(xvfb_.start());
        QVERIFY(xvfb_.startWindowManager());
        window_ = std::make_unique<TestWindow>(xvfb_.display(), TestWindow::Spec{});
        QVERIFY(window_->show());
    }

    void cleanupTestCase()
    {
        window_.reset();
    }

    // Shows the desktop, and brings the windows back the second time.
    void showDesktopGoesBackAndForth()
    {
        ShortcutActions actions(xvfb_.displayName());
        QVERIFY(!showingDesktop());
        actions.handleMessage(StreamMessage::action, "showDesktop", nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(showingDesktop() && !windowShown(), waitMs);
        actions.handleMessage(StreamMessage::action, "showDesktop", nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!showingDesktop() && windowShown(), waitMs);
        QVERIFY(log().contains(QStringLiteral("hành động: \"showDesktop\"")));
    }

    void overviewsThisDesktopLacksAreOnlyLogged_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("missionControl") << QByteArray("missionControl") << QStringLiteral("không có missionControl");
        QTest::newRow("launchpad") << QByteArray("launchpad") << QStringLiteral("không có launchpad");
        QTest::newRow("unknown") << QByteArray("rm -rf /") << QStringLiteral("hành động: \"rm -rf /\"");
    }

    void overviewsThisDesktopLacksAreOnlyLogged()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, line);
        ShortcutActions actions(xvfb_.displayName());
        actions.handleMessage(StreamMessage::action, name, nullptr);
        QVERIFY(log().contains(line));
        QTest::qWait(200);
        QVERIFY(!showingDesktop() && windowShown());
    }

    void aNameThatIsNotUtf8IsDroppedUnlogged()
    {
        const QString before = log();
        ShortcutActions(xvfb_.displayName()).handleMessage(StreamMessage::action, "show\xff", nullptr);
        QCOMPARE(log(), before);
    }

    void withoutAWindowManagerNothingIsHidden()
    {
        QVERIFY(xvfb_.stopWindowManager());
        ShortcutActions(xvfb_.displayName()).handleMessage(StreamMessage::action, "showDesktop", nullptr);
        QTest::qWait(200);
        QVERIFY(windowShown());
        QVERIFY(xvfb_.startWindowManager());
    }
};

QTEST_GUILESS_MAIN(ShortcutActionsTest)
#include "shortcut_actions_test.moc"
