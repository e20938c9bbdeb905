// The main road as a person walks it: the `ryn` program sharing one X display and viewing it from
// another, each display with a window manager, and a pairing server on loopback. A person adds
// the host in the viewer's panel and opens it there, opens it by ID and by address from the
// command line, copies text both ways, and gives a wrong code; every step is judged by what the
// viewer's display shows (the host's four coloured quadrants in the viewer's window, the words of
// its status) or by what the other application pastes.
#include "app/testing/ryn_process.h"
#include "base/testing/files.h"
#include "e2e/testing/kept_screen.h"
#include "e2e/testing/loopback_pairing.h"
#include "e2e/testing/shown_text.h"
#include "platform/net/testing/free_port.h"
#include "platform/x11/input_injector.h"
#include "platform/x11/pointer_click.h"
#include "platform/x11/shown_windows.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xclip.h"
#include "platform/x11/xvfb_session.h"
#include "tools/pairing-server/pairing_server.h"
#include "viewer/window/testing/quadrant_picture.h"
#include "viewer/window/testing/quadrant_window.h"
#include "viewer/window/testing/screen_pixels.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ryn;
using test::RynProcess;

namespace {

// A person waits 10 s at the most; these runs, under the sanitizers and beside other tests, get
// twice that. The panel's own open logs how long it took.
constexpr int pictureWaitMs = 20000;
constexpr int clipboardWaitMs = 5000;
const QSize hostScreen(1280, 800);
const QSize viewerScreen(1280, 800);
const QString passcode = QStringLiteral("583920");
const QString windowSuffix = QString::fromUtf8(" — Ryn");
const QString screenshots = QStringLiteral(RYN_SCREENSHOT_DIR);
// The first saved machine's open button, from the panel's top left; below its row, the note that
// its saved code was refused, then the field for the new code and its save button.
const QPoint openButton(333, 121);
const QPoint refusedNote(150, 160);
const QPoint passcodeField(150, 183);
const QPoint passcodeSave(282, 181);

// The screen of the display as the X server has it, kept for people to look at.
QImage screenOf(XvfbSession& display, const QString& name)
{
    return test::keptScreen(display.display(), viewerScreen, screenshots, name);
}

} // namespace

class MainRoadTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    XvfbSession hostX_;
    XvfbSession viewerX_;
    std::unique_ptr<pairing_server::PairingServer> pairing_;
    std::unique_ptr<TestWindow> quadrantWindow_;
    std::unique_ptr<RynProcess> host_;
    std::unique_ptr<InputInjector> person_;
    const test::Quadrants quadrants_;
    quint16 hostPort_ = 0;
    QString machineID_;

    // The viewer's window of that machine, once it shows the host's screen.
    bool showsHost(const QString& name, int timeoutMs = pictureWaitMs)
    {
        return QTest::qWaitFor(
            [&] {
                const QList<QRect> windows = shownWindowsTitled(viewerX_.display(), name + windowSuffix);
                if (windows.size() != 1)
                    return false;
                const QImage screen = test::screenPixels(viewerX_.display(), QRect(QPoint(0, 0), viewerScreen));
                return quadrants_.shownIn(screen, windows.front());
            },
            timeoutMs);
    }

    // The words the viewer's window of that machine shows, once they hold `words`, read as a
    // person reads them; what it last showed otherwise.
    QString windowSays(const QString& name, const QString& words)
    {
        return test::windowSays(viewerX_.display(), viewerScreen, name + windowSuffix, words, pictureWaitMs);
    }

    bool windowGone(const QString& name)
    {
        return QTest::qWaitFor([&] { return shownWindowsTitled(viewerX_.display(), name + windowSuffix).isEmpty(); },
                               test::stopWaitMs);
    }

    std::unique_ptr<RynProcess> startViewer(const QString& name, const QStringList& arguments,
                                            const QString& code = QString())
    {
        QProcessEnvironment environment = test::onTheDesktop(viewerX_, pairing_->host());
        if (!code.isEmpty())
            environment.insert(QStringLiteral("RYN_PASSCODE"), code);
        auto viewer = std::make_unique<RynProcess>(folder_.filePath(name), environment);
        viewer->start(arguments);
        return viewer;
    }

    // Clicks at a point of the panel window, given from its top left.
    void clickPanel(QPoint at)
    {
        const QList<QRect> panels = shownWindowsTitled(viewerX_.display(), QStringLiteral("Ryn"));
        QVERIFY(panels.size() == 1);
        clickAt(viewerX_.display(), panels.front().topLeft() + at);
        QTest::qWait(300);
    }

    void typeInPanel(QPoint field, const QString& text)
    {
        clickPanel(field);
        QVERIFY(person_->typeText(text));
        QTest::qWait(300);
    }

    // Text copied on the host is pasted on the viewer's desktop, and the reverse.
    void copiesBothWays()
    {
        Xclip atHost(hostX_.display(), hostX_.displayName());
        Xclip atViewer(viewerX_.display(), viewerX_.displayName());
        const QString fromHost = QString::fromUtf8("copied at the host — ở máy chủ");
        QVERIFY(atHost.copy(fromHost));
        QVERIFY2(QTest::qWaitFor([&] { return atViewer.paste() == fromHost.toUtf8(); }, clipboardWaitMs),
                 atViewer.paste().constData());
        const QString fromViewer = QString::fromUtf8("copied at the viewer — ở máy xem");
        QVERIFY(atViewer.copy(fromViewer));
        QVERIFY2(QTest::qWaitFor([&] { return atHost.paste() == fromViewer.toUtf8(); }, clipboardWaitMs),
                 atHost.paste().constData());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        QVERIFY(hostX_.start(hostScreen));
        QVERIFY(hostX_.startWindowManager());
        QVERIFY(viewerX_.start(viewerScreen));
        QVERIFY(viewerX_.startWindowManager());
        person_ = InputInjector::open(viewerX_.displayName());
        QVERIFY(person_);

        pairing_ = test::loopbackPairing(folder_.filePath(QStringLiteral("pairing-server.log")));
        QVERIFY(pairing_);

        quadrantWindow_ = std::make_unique<TestWindow>(hostX_.display(), TestWindow::spec(QRect(QPoint(0, 0), hostScreen)));
        QVERIFY(quadrantWindow_->show());
        test::paintQuadrants(hostX_.display(), quadrantWindow_->id(), hostScreen, quadrants_);

        // The host's passcode is one the test knows; its ID the pairing server gives it.
        const QString hostHome = folder_.filePath(QStringLiteral("host"));
        QVERIFY(test::presetPasscode(hostHome, passcode));

        hostPort_ = test::freeLoopbackPort();
        host_ = std::make_unique<RynProcess>(hostHome, test::onTheDesktop(hostX_, pairing_->host()));
        host_->start({"--role", "client", "--port", QString::number(hostPort_)});
        QVERIFY2(QTest::qWaitFor([&] { return !test::machineIDAt(hostHome).isEmpty(); }, test::startWaitMs),
                 qPrintable(host_->errors() + host_->log()));
        machineID_ = test::machineIDAt(hostHome);
        QVERIFY(pairing_->hostByID(machineID_));
    }

    void cleanupTestCase()
    {
        if (host_)
            QVERIFY(host_->terminate());
    }

    // Added in the panel by ID and passcode, opened with the row's button: the host's screen in a
    // window of its own, the clipboard both ways, and the row's button ends the session.
    void fromThePanel()
    {
        const auto viewer = startViewer(QStringLiteral("panel-viewer"), {"--role", "remote", "--port", "0"});
        QVERIFY2(QTest::qWaitFor([&] { return shownWindowsTitled(viewerX_.display(), QStringLiteral("Ryn")).size() == 1; },
                                 test::startWaitMs),
                 qPrintable(viewer->errors()));
        QTest::qWait(1500);
        screenOf(viewerX_, QStringLiteral("panel-empty"));
        clickPanel(QPoint(350, 79));
        typeInPanel(QPoint(200, 120), QStringLiteral("Office"));
        typeInPanel(QPoint(142, 152), machineID_);
        typeInPanel(QPoint(320, 152), passcode);
        screenOf(viewerX_, QStringLiteral("panel-form"));
        clickPanel(QPoint(349, 218));
        screenOf(viewerX_, QStringLiteral("panel-saved"));

        QElapsedTimer opening;
        opening.start();
        clickPanel(openButton);
        QVERIFY2(showsHost(QStringLiteral("Office")), qPrintable(viewer->errors() + viewer->log()));
        qInfo("picture %lld ms after the click", qint64(opening.elapsed()));
        screenOf(viewerX_, QStringLiteral("panel-opened"));

        copiesBothWays();

        // The panel, brought forward as a second launch does, shows the row connected, and its
        // button ends the session.
        QVERIFY(startViewer(QStringLiteral("panel-viewer"), {})->process().waitForFinished(test::startWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return viewer->log().contains(QString::fromUtf8("mở lại: đưa bảng điều khiển ra trước")); },
                                test::startWaitMs));
        QTest::qWait(1000);
        const QImage connected = screenOf(viewerX_, QStringLiteral("panel-connected"));
        const QPoint button = shownWindowsTitled(viewerX_.display(), QStringLiteral("Ryn")).front().topLeft() + openButton;
        const QColor mark = connected.pixelColor(button);
        QVERIFY2(mark.red() > mark.green() + 30 && mark.red() > mark.blue() + 30, qPrintable(mark.name()));

        // At the host, the session card's control asks for a second press and waits for it.
        const QList<QRect> hostPanels = shownWindowsTitled(hostX_.display(), QStringLiteral("Ryn"));
        QVERIFY(hostPanels.size() == 1);
        const QPoint hostDisconnect = hostPanels.front().topLeft() + QPoint(200, 319);
        // A spot of the control's background, which deepens while it is armed.
        const QRect backdrop(hostPanels.front().topLeft() + QPoint(180, 308), QSize(1, 1));
        const QColor calm = test::screenPixels(hostX_.display(), backdrop).pixelColor(0, 0);
        clickAt(hostX_.display(), hostDisconnect);
        QTest::qWait(2500);
        // The second press comes before the picture is saved: on a loaded machine saving it can
        // outlast the 4 s the control stays armed.
        const QImage atHost = test::screenPixels(hostX_.display(), QRect(QPoint(0, 0), hostScreen));
        clickAt(hostX_.display(), hostDisconnect);
        atHost.save(screenshots + QStringLiteral("/host-armed.png"));
        const QColor armed = atHost.pixelColor(backdrop.topLeft());
        QVERIFY2(armed.green() < calm.green() - 8, qPrintable(calm.name() + u' ' + armed.name()));
        QVERIFY(windowGone(QStringLiteral("Office")));
        QVERIFY(viewer->terminate());
    }

    // By its ID, and by its address with its ID; by its address alone the window says that the
    // host has an ID, and dials no more. The host serves one viewer at a time.
    void fromTheCommandLine()
    {
        const QStringList remote{"--role", "remote", "--port", "0", "--open"};
        const auto byID = startViewer(QStringLiteral("cli-viewer"), remote + QStringList{machineID_}, passcode);
        const QString groupedID = machineID_.left(3) + u' ' + machineID_.mid(3, 3) + u' ' + machineID_.mid(6);
        QVERIFY2(showsHost(groupedID), qPrintable(byID->errors() + byID->log()));
        QVERIFY(byID->terminate());

        const QString address = QStringLiteral("127.0.0.1:") + QString::number(hostPort_);
        const auto withID = startViewer(QStringLiteral("cli-viewer"), remote + QStringList{machineID_ + u'@' + address}, passcode);
        const bool shown = showsHost(address);
        screenOf(viewerX_, QStringLiteral("by-id-at-address"));
        QVERIFY2(shown, qPrintable(withID->log() + host_->log()));
        QVERIFY(withID->terminate());

        const auto bare = startViewer(QStringLiteral("cli-viewer"), remote + QStringList{address}, passcode);
        const QString needsID = QString::fromUtf8("bắt tay HỎNG: Máy ở địa chỉ này đã có ID");
        QVERIFY2(QTest::qWaitFor([&] { return bare->log().count(needsID) == 1; }, pictureWaitMs),
                 qPrintable(bare->errors() + bare->log()));
        QTest::qWait(4000);
        QCOMPARE(bare->log().count(needsID), 1);
        QVERIFY2(!host_->log().contains(QString::fromUtf8("sai mã")), qPrintable(host_->log()));
        screenOf(viewerX_, QStringLiteral("address-without-id"));
        QVERIFY(bare->terminate());
    }

    // A wrong code by ID: the window says that the code was wrong, and goes on saying it after the
    // host has closed the connection; nothing dials again.
    void aWrongCodeByID()
    {
        const QString groupedID = machineID_.left(3) + u' ' + machineID_.mid(3, 3) + u' ' + machineID_.mid(6);
        const auto viewer = startViewer(QStringLiteral("wrong-viewer"), {"--role", "remote", "--open", machineID_},
                                        QStringLiteral("000000"));
        // The end of "Wrong 6-digit code — the other computer may have changed it", which reads well.
        const QString wrongCode = QStringLiteral("may have changed it");
        QString shown = windowSays(groupedID, wrongCode);
        QVERIFY2(test::reads(shown, wrongCode), qPrintable(shown + u'\n' + viewer->log()));
        QTest::qWait(3000);
        shown = windowSays(groupedID, wrongCode);
        screenOf(viewerX_, QStringLiteral("wrong-code-by-id"));
        QVERIFY2(test::reads(shown, wrongCode), qPrintable(shown));
        QVERIFY2(!test::reads(shown, QStringLiteral("closed")), qPrintable(shown));
        QCOMPARE(viewer->log().count(QString::fromUtf8("GỌI máy ")), 1);
        QVERIFY(viewer->terminate());
    }

    // A wrong code given for one dial of a saved machine leaves its saved code alone: once the
    // failed window is closed, the machine opened from the panel shows the host's screen.
    void aWrongGivenCodeThenThePanel()
    {
        const QString home = folder_.filePath(QStringLiteral("panel-viewer"));
        const QString savedCode = home + QStringLiteral("/data/Kelvo/ryndo.device.code.") + machineID_ + QStringLiteral(".secret");
        QCOMPARE(QString::fromUtf8(ryn::testing::fileContents(savedCode)), passcode);
        const auto viewer = startViewer(QStringLiteral("panel-viewer"), {});
        QVERIFY2(QTest::qWaitFor([&] { return shownWindowsTitled(viewerX_.display(), QStringLiteral("Ryn")).size() == 1; },
                                 test::startWaitMs),
                 qPrintable(viewer->errors()));
        QVERIFY(startViewer(QStringLiteral("panel-viewer"), {"--open", machineID_}, QStringLiteral("000000"))
                    ->process().waitForFinished(test::startWaitMs));
        // The end of "Wrong 6-digit code — the other computer may have changed it", which reads well.
        const QString wrongCode = QStringLiteral("may have changed it");
        const QString shown = windowSays(QStringLiteral("Office"), wrongCode);
        QVERIFY2(test::reads(shown, wrongCode), qPrintable(shown + u'\n' + viewer->log()));
        screenOf(viewerX_, QStringLiteral("wrong-given-code"));
        QCOMPARE(QString::fromUtf8(ryn::testing::fileContents(savedCode)), passcode);

        // The panel, brought forward as a second launch does: the row's button closes the failed
        // window, and opens the machine again.
        const QString forward = QString::fromUtf8("mở lại: đưa bảng điều khiển ra trước");
        const qsizetype forwarded = viewer->log().count(forward);
        QVERIFY(startViewer(QStringLiteral("panel-viewer"), {})->process().waitForFinished(test::startWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return viewer->log().count(forward) > forwarded; }, test::startWaitMs));
        QTest::qWait(1000);
        screenOf(viewerX_, QStringLiteral("panel-over-wrong-code"));
        clickPanel(openButton);
        QVERIFY(windowGone(QStringLiteral("Office")));
        QCOMPARE(QString::fromUtf8(ryn::testing::fileContents(savedCode)), passcode);
        clickPanel(openButton);
        QVERIFY2(showsHost(QStringLiteral("Office")), qPrintable(viewer->errors() + viewer->log().right(900)));
        screenOf(viewerX_, QStringLiteral("panel-after-wrong-code"));
        QCOMPARE(QString::fromUtf8(ryn::testing::fileContents(savedCode)), passcode);
        QVERIFY(viewer->log().contains(QString::fromUtf8("GỌI máy ") + machineID_ + QString::fromUtf8(" — mã 6 chữ số")));
        QVERIFY(!viewer->log().contains(QString::fromUtf8("mã CHƯA CÓ")));
        QVERIFY(viewer->terminate());
    }

    // The saved code went out of date: the window says it was refused, and the panel's row asks
    // for the new one. Entered and saved there, it reaches the host at once: the same window
    // shows the host's screen, with no other click.
    void aRefusedCodeEnteredAgain()
    {
        const QString home = folder_.filePath(QStringLiteral("panel-viewer"));
        const QString savedCode = home + QStringLiteral("/data/Kelvo/ryndo.device.code.") + machineID_ + QStringLiteral(".secret");
        QVERIFY(QFile::exists(savedCode));
        QFile outdated(savedCode);
        QVERIFY(outdated.open(QIODevice::WriteOnly | QIODevice::Truncate));
        outdated.write("111222");
        outdated.close();
        const auto viewer = startViewer(QStringLiteral("panel-viewer"), {});
        QVERIFY2(QTest::qWaitFor([&] { return shownWindowsTitled(viewerX_.display(), QStringLiteral("Ryn")).size() == 1; },
                                 test::startWaitMs),
                 qPrintable(viewer->errors()));
        QTest::qWait(1000);
        clickPanel(openButton);
        const QString wrongCode = QStringLiteral("may have changed it");
        const QString shown = windowSays(QStringLiteral("Office"), wrongCode);
        QVERIFY2(test::reads(shown, wrongCode), qPrintable(shown + u'\n' + viewer->log()));

        QVERIFY(startViewer(QStringLiteral("panel-viewer"), {})->process().waitForFinished(test::startWaitMs));
        QTest::qWait(1500);
        screenOf(viewerX_, QStringLiteral("panel-code-refused"));
        clickPanel(refusedNote);
        typeInPanel(passcodeField, passcode);
        screenOf(viewerX_, QStringLiteral("panel-code-entered"));
        clickPanel(passcodeSave);
        QVERIFY2(showsHost(QStringLiteral("Office")), qPrintable(viewer->errors() + viewer->log().right(900)));
        screenOf(viewerX_, QStringLiteral("panel-code-saved"));
        QCOMPARE(QString::fromUtf8(ryn::testing::fileContents(savedCode)), passcode);
        QVERIFY(viewer->terminate());
    }
};

QTEST_GUILESS_MAIN(MainRoadTest)
#include "main_road_test.moc"
