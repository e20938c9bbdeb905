// A machine opened again as a person opens it: the `ryn` program sharing one X display headless
// (its lines on its output) and viewing it from another, through a pairing server behind TLS, all
// in one network namespace of the test's own, so that the viewer's session moves onto a punched
// pipe. A window opened by ID and closed, then at once a window by the ID at the host's address,
// then by ID again: each shows the host's screen. Two viewers behind one address, each a program of
// its own: the second is let in as the rules say, and the first is told why by the host's kick on
// its window; opened again, the first one's window dials again. Judged by the host's four
// coloured quadrants in the viewers' windows, the words the first one shows, and the host's lines.
#include "app/testing/ryn_process.h"
#include "e2e/testing/kept_screen.h"
#include "e2e/testing/shown_text.h"
#include "e2e/testing/titled_window.h"
#include "pairing/relay_dialer.h"
#include "platform/net/testing/network_namespaces.h"
#include "platform/x11/shown_windows.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"
#include "tools/pairing-server/testing/namespaced_pairing_server.h"
#include "viewer/window/testing/quadrant_picture.h"
#include "viewer/window/testing/quadrant_window.h"
#include "viewer/window/testing/screen_pixels.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <unistd.h>

using namespace ryn;
using test::RynProcess;
using Side = test::NamespacePair::Side;

namespace {

// A person waits 10 s at the most; these runs, under the sanitizers and beside other tests, get
// twice that.
constexpr int pictureWaitMs = 20000;
// The punch, under the sanitizers and beside other tests.
constexpr int pathWaitMs = 30000;
const QSize hostScreen(1024, 640);
const QSize viewerScreen(1280, 800);
const QString passcode = QStringLiteral("583920");
const QString windowSuffix = QString::fromUtf8(" — Ryn");
const QString moved = QStringLiteral("P2P: ống thẳng đã lên qua cổng cục bộ");
const QString screenshots = QStringLiteral(RYN_SCREENSHOT_DIR);

QString grouped(const QString& id)
{
    return id.left(3) + u' ' + id.mid(3, 3) + u' ' + id.mid(6);
}

} // namespace

class OpenAgainTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    std::unique_ptr<test::NamespacePair> network_;
    test::NamespacedPairingServer pairing_;
    XvfbSession hostX_;
    XvfbSession viewerX_;
    XvfbSession neighbourX_;
    std::unique_ptr<TestWindow> quadrantWindow_;
    const test::Quadrants quadrants_;
    std::unique_ptr<RynProcess> host_;
    QString machineID_;

    // The window of that title on that display, once it shows the host's screen.
    bool showsHost(XvfbSession& display, const QString& title)
    {
        return QTest::qWaitFor(
            [&] {
                const QList<QRect> windows = shownWindowsTitled(display.display(), title + windowSuffix);
                return windows.size() == 1
                       && quadrants_.shownIn(test::screenPixels(display.display(), QRect(QPoint(0, 0), viewerScreen)),
                                             windows.front());
            },
            pictureWaitMs);
    }

    // A viewer program with a home of its own, in the test's namespace, on that display.
    std::unique_ptr<RynProcess> viewer(const QString& name, XvfbSession& display, const QStringList& arguments,
                                       const QString& language = QStringLiteral("en_US"))
    {
        QProcessEnvironment environment = test::onTheDesktop(display, pairing_.host(), language);
        environment.insert(QStringLiteral("RYN_PASSCODE"), passcode);
        auto program = std::make_unique<RynProcess>(folder_.filePath(name), environment,
                                                    pairing_.launcher(network_->name(Side::a)));
        program->start(arguments);
        return program;
    }

    // The program running at that home opens a window for `target`, as a second launch asks it.
    void openIn(const QString& name, const QString& target)
    {
        QVERIFY(viewer(name, viewerX_, {"--open", target})->process().waitForFinished(test::startWaitMs));
    }

    // Closes the window as its close button does, once it is gone.
    void closeAndWait(const QString& title)
    {
        QVERIFY(test::closeWindow(viewerX_.display(), title + windowSuffix));
        QVERIFY2(QTest::qWaitFor([&] { return shownWindowsTitled(viewerX_.display(), title + windowSuffix).isEmpty(); },
                                 test::stopWaitMs),
                 "the closed window still shows");
    }

    // Whether the window of that title on that display shows the host's screen whole (true), or
    // under its status box (false), which a tenth of the band across its middle is then covered
    // by; nothing while it shows no host.
    std::optional<bool> showsHostUncovered(XvfbSession& display, const QString& title)
    {
        const QList<QRect> windows = shownWindowsTitled(display.display(), title + windowSuffix);
        if (windows.size() != 1)
            return std::nullopt;
        const QImage screen = test::screenPixels(display.display(), QRect(QPoint(0, 0), viewerScreen));
        const QRect window = windows.front();
        if (!quadrants_.shownIn(screen, window))
            return std::nullopt;
        const QRect middle(window.x() + window.width() / 4, window.y() + window.height() * 2 / 5, window.width() / 2,
                           window.height() / 4);
        const test::ColourCounts counts = test::ColourCounts::of(screen, middle, quadrants_);
        return counts.other * 10 < counts.total();
    }

    // The host's lines of its viewer so far.
    QStringList hostViewerLines()
    {
        host_->waitForLine(QRegularExpression(QStringLiteral("^never$")), 100);
        return host_->lines().filter(QRegularExpression(QStringLiteral("^viewer")));
    }

    void keepScreen(XvfbSession& display, const QString& name)
    {
        test::keptScreen(display.display(), viewerScreen, screenshots, name);
    }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("the programs' network is a namespace, which needs root");
        QVERIFY(folder_.isValid());
        network_ = std::make_unique<test::NamespacePair>(QStringLiteral("again"));
        if (!network_->create())
            QSKIP("the namespaces could not be made (root, iproute2 and veth links are needed)");
        const auto failed = pairing_.start(network_->name(Side::a), network_->addressA, RelayDialer::probePort);
        QVERIFY2(!failed, qPrintable(failed.value_or(QString())));

        QVERIFY(hostX_.start(hostScreen));
        QVERIFY(hostX_.startWindowManager());
        QVERIFY(viewerX_.start(viewerScreen));
        QVERIFY(viewerX_.startWindowManager());
        QVERIFY(neighbourX_.start(viewerScreen));
        QVERIFY(neighbourX_.startWindowManager());
        quadrantWindow_ = std::make_unique<TestWindow>(hostX_.display(), TestWindow::spec(QRect(QPoint(0, 0), hostScreen)));
        QVERIFY(quadrantWindow_->show());
        test::paintQuadrants(hostX_.display(), quadrantWindow_->id(), hostScreen, quadrants_);

        const QString hostHome = folder_.filePath(QStringLiteral("host"));
        QVERIFY(test::presetPasscode(hostHome, passcode));
        host_ = std::make_unique<RynProcess>(hostHome, test::onTheDesktop(hostX_, pairing_.host()),
                                             pairing_.launcher(network_->name(Side::a)));
        host_->start({"--headless", "--role", "client", "--port", "5910"});
        QVERIFY2(QTest::qWaitFor([&] { return !test::machineIDAt(hostHome).isEmpty(); }, test::startWaitMs),
                 qPrintable(host_->errors() + host_->log()));
        machineID_ = test::machineIDAt(hostHome);
        // A call before the host's candidates reach the server would have nothing to punch towards.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto view = pairing_.server().hostByID(machineID_);
                         return view && !view->cands.isEmpty();
                     },
                     test::startWaitMs),
                 qPrintable(host_->log()));
    }

    void cleanupTestCase()
    {
        if (host_)
            QVERIFY(host_->terminate());
    }

    // By ID, the session on the punched pipe; closed, and within a second by the ID at the
    // host's address; closed, and by ID again. The host takes each new window's viewer for a
    // viewer of its own, not for the one that left, whose pipe gives way.
    void openedAgainAtOnce()
    {
        const auto program = viewer(QStringLiteral("viewer"), viewerX_, {"--role", "remote", "--port", "0", "--open", machineID_});
        const auto showLogs = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qWarning("viewer's log:\n%s\nhost's log:\n%s", qPrintable(program->errors() + program->log()),
                         qPrintable(host_->errors() + host_->log()));
        });
        const QString byID = grouped(machineID_);
        QVERIFY(showsHost(viewerX_, byID));
        QTRY_VERIFY_WITH_TIMEOUT(program->log().contains(moved), pathWaitMs);
        QVERIFY(showsHost(viewerX_, byID));
        keepScreen(viewerX_, QStringLiteral("on-the-pipe"));

        closeAndWait(byID);
        const QString atAddress = QStringLiteral("127.0.0.1:5910");
        openIn(QStringLiteral("viewer"), machineID_ + u'@' + atAddress);
        const bool shownAtAddress = showsHost(viewerX_, atAddress);
        keepScreen(viewerX_, QStringLiteral("again-at-address"));
        QVERIFY(shownAtAddress);

        closeAndWait(atAddress);
        openIn(QStringLiteral("viewer"), machineID_);
        const bool shownByID = showsHost(viewerX_, byID);
        keepScreen(viewerX_, QStringLiteral("again-by-id"));
        QVERIFY(shownByID);
        QVERIFY(program->terminate());
    }

    // Two people behind one address, each with a viewer program of its own: the pairing server
    // names both callers alike, so the second takes the first one's place, as a viewer calling
    // again from the same place does; the first is told so, and does not dial again until its
    // person opens the machine again, when its window dials again and says what comes of it. The
    // host tells each arrival and each move of a path once, also where one viewer's pipe closes as
    // the other's opens.
    void twoViewersBehindOneAddress()
    {
        const QStringList open{"--role", "remote", "--port", "0", "--open", machineID_};
        const auto first = viewer(QStringLiteral("first"), viewerX_, open);
        std::unique_ptr<RynProcess> second;
        const auto showLogs = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qWarning("first viewer's log:\n%s\nsecond viewer's log:\n%s\nhost's log:\n%s",
                         qPrintable(first->errors() + first->log()),
                         qPrintable(second ? second->errors() + second->log() : QString()),
                         qPrintable(host_->errors() + host_->log()));
        });
        const QString byID = grouped(machineID_);
        QVERIFY(showsHost(viewerX_, byID));
        QTRY_VERIFY_WITH_TIMEOUT(first->log().contains(moved), pathWaitMs);

        second = viewer(QStringLiteral("second"), neighbourX_, open, QStringLiteral("vi_VN"));
        const bool shown = showsHost(neighbourX_, byID);
        keepScreen(neighbourX_, QStringLiteral("neighbour-let-in"));
        QVERIFY(shown);
        // The host's kick leaves the first one's window open, saying why; a viewer dropped without a
        // word would dial again instead.
        const QString told = test::windowSays(viewerX_.display(), viewerScreen, byID + windowSuffix,
                                              QStringLiteral("another computer"), pictureWaitMs);
        keepScreen(viewerX_, QStringLiteral("first-told-why"));
        QVERIFY2(test::reads(told, QStringLiteral("another computer")),
                 qPrintable(QStringLiteral("the first viewer's window shows: ") + told));
        QCOMPARE(first->log().count(QString::fromUtf8("GỌI máy ")), 1);

        // Its person opens the machine again while the second one controls it: the window that
        // says why dials again, and says what the host answers.
        const QString busy = QString::fromUtf8("máy kia ngắt phiên: Máy kia đang có người khác điều khiển");
        openIn(QStringLiteral("first"), machineID_);
        QTRY_VERIFY_WITH_TIMEOUT(first->log().contains(busy), pictureWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(showsHostUncovered(viewerX_, byID) == false, pictureWaitMs);
        keepScreen(viewerX_, QStringLiteral("first-opened-again"));
        QCOMPARE(first->log().count(QString::fromUtf8("GỌI máy ")), 2);
        QVERIFY(showsHost(neighbourX_, byID));

        // Once the second one has left, the first one's window, opened again, dials again and
        // shows the host.
        QVERIFY(second->terminate());
        openIn(QStringLiteral("first"), machineID_);
        const bool back = QTest::qWaitFor([&] { return showsHostUncovered(viewerX_, byID) == true; }, pictureWaitMs);
        keepScreen(viewerX_, QStringLiteral("first-back-in"));
        QVERIFY(back);
        QCOMPARE(first->log().count(QString::fromUtf8("GỌI máy ")), 3);

        // The host told every arrival, leave and move of a path once: a path line tells a path
        // other than the one last told.
        const QStringList lines = hostViewerLines();
        qInfo("host's viewer lines:\n%s", qPrintable(lines.join(u'\n')));
        std::optional<bool> direct;
        for (const QString& line : lines) {
            const bool move = line.startsWith(QStringLiteral("viewer path: "));
            const bool nowDirect = move ? line.startsWith(QStringLiteral("viewer path: direct"))
                                        : !line.endsWith(QStringLiteral("(via the pairing server)"));
            QVERIFY2(!move || (direct && *direct != nowDirect), qPrintable(lines.join(u'\n')));
            direct = line.startsWith(QStringLiteral("viewer: none")) ? std::nullopt : std::optional(nowDirect);
        }
        QVERIFY(first->terminate());
    }
};

QTEST_GUILESS_MAIN(OpenAgainTest)
#include "open_again_test.moc"
