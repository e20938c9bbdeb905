// A whole browser session: the browser viewer page in Debian's Chromium dials a host by its ID and
// passcode through the pairing server, runs the handshake, moves the session onto a WebRTC data
// channel and shows the picture. The host is the session program under its own Xvfb, registered
// at the pairing server; both live in one network namespace with this program, the browser in a
// second one across a veth pair (BrowserRig).
#include "bench/session/host_process.h"
#include "bench/session/screen_drawer.h"
#include "bench/session/workload.h"
#include "platform/x11/pointer_click.h"
#include "platform/x11/recording_window.h"
#include "platform/x11/xvfb_session.h"
#include "tools/browser-viewer/testing/browser_rig.h"
#include "viewer/client/testing/decoding_receiver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include <unistd.h>

using namespace ryn;
using test::BrowserPage;

namespace {

// Chromium, a TLS handshake, ICE and a key frame each take a while on a loaded machine.
constexpr int waitMs = 60000;
// What the waits of one test function take together at most: a machine too slow for them fails
// the wait it was at, with what the page showed, before Qt Test's watchdog aborts the function at
// 300 s.
constexpr int functionBudgetMs = 220000;
const QSize hostScreen(640, 480);
// Pictures the page must show that came by the channel alone.
constexpr int picturesOverTheChannel = 30;
// How long a moving screen must stay on the channel, with nothing coming by the relay.
constexpr int staysOnTheChannelMs = 30000;

int pictures(const QJsonObject& state, const char* carrier)
{
    return state.value(u"pictures").toObject().value(QLatin1String(carrier)).toInt();
}

// Video frames that arrived by the carrier, decoded or not.
int arrivals(const QJsonObject& state, const char* carrier)
{
    return state.value(u"received").toObject().value(QLatin1String(carrier)).toObject().value(u"frames").toInt();
}

QString carrierOf(const QJsonObject& state) { return state.value(u"carrier").toString(); }

// The picture fills its area's width or height, its shape kept, whatever size it came at.
bool drawnToTheArea(const QJsonObject& state)
{
    const QJsonObject drawn = state.value(u"drawn").toObject();
    const QJsonObject area = drawn.value(u"area").toObject();
    const double width = drawn.value(u"width").toDouble();
    const double height = drawn.value(u"height").toDouble();
    const double pictureWidth = drawn.value(u"pictureWidth").toDouble();
    const double pictureHeight = drawn.value(u"pictureHeight").toDouble();
    if (width <= 0 || height <= 0 || pictureWidth <= 0 || pictureHeight <= 0)
        return false;
    const bool fills = std::abs(width - area.value(u"width").toDouble()) < 1.5
                       || std::abs(height - area.value(u"height").toDouble()) < 1.5;
    return fills && std::abs(width / height - pictureWidth / pictureHeight) < 0.01;
}
QString phaseOf(const QJsonObject& state) { return state.value(u"phase").toString(); }


// Where the tests keep their pictures: beside the test program's output.
QString keptPicture(const QString& name) { return QDir::current().filePath(name); }

} // namespace

class BrowserSessionTest : public QObject {
    Q_OBJECT

public:
    explicit BrowserSessionTest(std::optional<QString> outside) : outside_(std::move(outside)) {}

private:
    const std::optional<QString> outside_;
    test::BrowserRig rig_;
    XvfbSession xvfb_;
    QTemporaryDir hostHome_;
    std::unique_ptr<bench::HostProcess> host_;
    std::unique_ptr<bench::ScreenDrawer> drawer_;
    QTimer drawing_;
    QDeadlineTimer budget_;
    // The session the functions from sessionMovesOntoTheChannel on carry on, each with a watchdog
    // of its own.
    std::unique_ptr<BrowserPage> session_;

    // How long a wait may take: its own bound, or what is left of the function's.
    int patience(int bound = waitMs) const { return int(std::min<qint64>(bound, budget_.remainingTime())); }

    // What the page shows, for a failure's message.
    static QString seen(BrowserPage& page)
    {
        return QString::fromUtf8(QJsonDocument(page.state()).toJson(QJsonDocument::Compact));
    }

    std::unique_ptr<BrowserPage> startPage(const BrowserPage::Setup& setup)
    {
        auto page = std::make_unique<BrowserPage>(setup);
        if (!page->start())
            qWarning("the page did not start: %s", qPrintable(page->error()));
        return page;
    }

    // The page's pictures could not be decoded in this browser: the test decodes the payloads the
    // page opened with the project's own decoder instead. How many pictures came by the channel.
    int decodeWhatThePageKept(BrowserPage& page)
    {
        test::DecodingReceiver receiver;
        int overTheChannel = 0;
        for (const QJsonValue& value : page.takeUndecoded()) {
            const QJsonObject item = value.toObject();
            const QByteArray bytes = QByteArray::fromBase64(item.value(u"bytes").toString().toLatin1());
            if (item.value(u"kind").toString() == u"parameters") {
                receiver.parameters(bytes);
                continue;
            }
            const int before = receiver.decoded();
            receiver.frame(bytes);
            overTheChannel += receiver.decoded() > before && item.value(u"carrier").toString() == u"rtc";
        }
        qInfo("this Chromium has no H.264 in WebCodecs: the page's opened payloads were decoded with the "
              "project's decoder, %d pictures from the channel",
              overTheChannel);
        return overTheChannel;
    }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0 || outside_)
            QSKIP(qPrintable(outside_.value_or(QStringLiteral("network namespaces need root"))));
        if (const auto missing = test::chromiumUnavailable())
            QSKIP(qPrintable(*missing));
        const auto failed = rig_.start();
        QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
        // Started inside the namespace: an X server's abstract socket belongs to its namespace.
        QVERIFY(xvfb_.start(hostScreen));
        QVERIFY(hostHome_.isValid());
        bench::HostProcess::Setup setup;
        setup.program = QStringLiteral(RYN_SESSION_PROGRAM);
        setup.display = xvfb_.displayName();
        setup.folder = hostHome_.path();
        setup.arguments = {QStringLiteral("--pairing"), rig_.hostPairing()};
        host_ = std::make_unique<bench::HostProcess>(setup);
        QVERIFY2(host_->start(), "the host did not register at the pairing server");
        // Something moves on the host's screen all the time, so that pictures keep coming.
        drawer_ = std::make_unique<bench::ScreenDrawer>(xvfb_.displayName(), hostScreen);
        QVERIFY(drawer_->isOpen() && drawer_->begin(bench::scrollWorkload()));
        connect(&drawing_, &QTimer::timeout, this, [this] { drawer_->drawNext(); });
        drawing_.start(50);
    }

    void init() { budget_ = QDeadlineTimer(functionBudgetMs); }

    // A failure shows what the host logged.
    void cleanup()
    {
        QFile log(hostHome_.filePath(QStringLiteral("state/Ryn/stream.log")));
        if (QTest::currentTestFailed() && log.open(QIODevice::ReadOnly))
            qWarning("the host's log:\n%s", log.readAll().right(8000).constData());
    }

    void cleanupTestCase()
    {
        drawing_.stop();
        drawer_.reset();
        host_.reset();
    }

    void wrongPasscodeShowsItsFailure()
    {
        const auto page = startPage(rig_.acrossTheVeth());
        QVERIFY(page->dial(host_->machineID(), host_->passcode() == u"000000" ? "111111" : "000000"));
        QVERIFY2(page->waitFor([](const QJsonObject& state) { return phaseOf(state) == u"failed"; }, patience()),
                 qPrintable(seen(*page)));
        QCOMPARE(page->state().value(u"message").toString(), QStringLiteral("Wrong 6-digit code."));
        QVERIFY(page->screenshot(keptPicture(QStringLiteral("browser_wrong_passcode_en.png"))));
    }

    void sessionMovesOntoTheChannel()
    {
        session_ = startPage(rig_.acrossTheVeth(QStringLiteral("vi-VN")));
        BrowserPage* page = session_.get();
        QVERIFY(page->dial(host_->machineID(), host_->passcode()));
        // The handshake is done once the host's hello came.
        QVERIFY2(page->waitFor([](const QJsonObject& state) { return phaseOf(state) == u"connected"; }, patience()),
                 qPrintable(seen(*page)));
        QVERIFY2(page->waitFor([](const QJsonObject& state) { return carrierOf(state) == u"rtc"; }, patience()),
                 qPrintable(seen(*page)));

        // Frames the relay had on their way when the host moved may still come in just after.
        QVERIFY2(page->waitFor([](const QJsonObject& state) { return arrivals(state, "rtc") >= 5; }, patience()),
                 qPrintable(seen(*page)));
        const QJsonObject moved = page->state();
        if (moved.value(u"unsupported").isString()) {
            QVERIFY2(page->waitFor([](const QJsonObject& state) { return state.value(u"undecodedCount").toInt() >= 60; },
                                   patience()),
                     qPrintable(seen(*page)));
            QCOMPARE(page->state().value(u"notice").toString().contains(u"H.264"), true);
            QVERIFY(decodeWhatThePageKept(*page) >= picturesOverTheChannel);
        } else {
            // Every picture from here on came by the channel.
            const int channelBefore = pictures(moved, "rtc");
            QVERIFY2(page->waitFor([&](const QJsonObject& state) {
                return pictures(state, "rtc") >= channelBefore + picturesOverTheChannel;
            }, patience()), qPrintable(seen(*page)));
            const QJsonObject shown = page->state();
            QVERIFY2(arrivals(shown, "relay") == arrivals(moved, "relay"), qPrintable(seen(*page)));
            QCOMPARE(carrierOf(shown), QStringLiteral("rtc"));
            QCOMPARE(phaseOf(shown), QStringLiteral("connected"));
        }
        // The host's screen is smaller than the page's area: the picture is drawn to the area.
        if (!moved.value(u"unsupported").isString()) {
            const QJsonObject shown = page->state();
            QVERIFY2(drawnToTheArea(shown), qPrintable(seen(*page)));
            QVERIFY2(shown.value(u"drawn").toObject().value(u"width").toDouble() > hostScreen.width(), qPrintable(seen(*page)));
        }
        QVERIFY(page->screenshot(keptPicture(QStringLiteral("browser_session_vi.png"))));
    }

    // The screen keeps moving and the session stays on the channel: neither side resets it, and
    // nothing comes by the relay.
    void theSessionStaysOnTheChannel()
    {
        BrowserPage* page = session_.get();
        if (!page)
            QSKIP("the session did not move onto the channel");
        const QJsonObject settled = page->state();
        const QDeadlineTimer watch(staysOnTheChannelMs);
        while (!watch.hasExpired()) {
            QTest::qWait(1000);
            const QJsonObject now = page->state();
            QVERIFY2(carrierOf(now) == u"rtc" && arrivals(now, "relay") == arrivals(settled, "relay"), qPrintable(seen(*page)));
        }
        QVERIFY2(arrivals(page->state(), "rtc") > arrivals(settled, "rtc") + staysOnTheChannelMs / 1000, qPrintable(seen(*page)));
    }

    void theHostTakesTheClickAndTheLine()
    {
        BrowserPage* page = session_.get();
        if (!page)
            QSKIP("the session did not move onto the channel");
        // A click on the picture moves the host's pointer there.
        QVERIFY(page->click(QPointF(0.25, 0.75)));
        const QPoint expected(hostScreen.width() / 4, hostScreen.height() * 3 / 4);
        QPoint pointer;
        const bool moved = QTest::qWaitFor([&] {
            pointer = pointerOn(xvfb_.display());
            return (pointer - expected).manhattanLength() <= 4;
        }, patience());
        QVERIFY2(moved, qPrintable(QStringLiteral("the host's pointer stayed at %1,%2").arg(pointer.x()).arg(pointer.y())));

        // The click gave the page the keyboard: a line typed there arrives whole in the host's
        // focused window, its letters as keys (capitals with Shift) and what no key gives as text.
        RecordingWindow typedInto(xvfb_.display(), QRect(320, 40, 300, 200));
        QVERIFY(typedInto.show());
        const QString line = QStringLiteral("Tiếng Việt — ok");
        QVERIFY(page->type(line));
        QTRY_COMPARE_WITH_TIMEOUT(typedInto.typedText(), line, patience());
    }

    // The page's channel closes: the session goes on over the relay. (The page's own label of the
    // carrier is not waited for: Chromium may not hear the host's side of the close, see
    // docs/architecture/platform.md.)
    void aClosedChannelLeavesTheSessionOnTheRelay()
    {
        const std::unique_ptr<BrowserPage> page = std::move(session_);
        if (!page)
            QSKIP("the session did not move onto the channel");
        QCOMPARE(page->closeChannel(), 1);
        const QJsonObject back = page->state();
        QVERIFY2(page->waitFor([&](const QJsonObject& state) { return arrivals(state, "relay") >= arrivals(back, "relay") + 10; },
                               patience()),
                 qPrintable(seen(*page)));
        QCOMPARE(phaseOf(page->state()), QStringLiteral("connected"));
        QVERIFY(page->disconnect());
    }

    // The host's key is pinned in the page's storage by its ID and outlives the visit: a later
    // visit takes the same key and refuses another, as the desktop viewer does.
    void aPinnedKeyOutlivesTheVisit()
    {
        const auto page = startPage(rig_.acrossTheVeth());
        const QString pin = QStringLiteral("ryn.hostkey.") + host_->machineID();
        QVERIFY(page->storage().isEmpty());
        QVERIFY(page->dial(host_->machineID(), host_->passcode()));
        QVERIFY2(page->waitFor([](const QJsonObject& state) { return phaseOf(state) == u"connected"; }, patience()),
                 qPrintable(seen(*page)));
        const QString key = page->storage().value(pin).toString();
        QCOMPARE(key.size(), 64);
        // In English, the picture drawn to the page's area as in the Vietnamese session (where this
        // Chromium decodes it).
        QVERIFY2(page->waitFor([](const QJsonObject& state) {
            return state.value(u"unsupported").isString() || pictures(state, "relay") + pictures(state, "rtc") > 0;
        }, patience()), qPrintable(seen(*page)));
        if (!page->state().value(u"unsupported").isString()) {
            QVERIFY2(page->waitFor(drawnToTheArea, patience()), qPrintable(seen(*page)));
            QVERIFY(page->screenshot(keptPicture(QStringLiteral("browser_session_en.png"))));
        }
        QVERIFY(page->disconnect());

        QVERIFY(page->reload());
        QCOMPARE(page->storage().value(pin).toString(), key);
        QVERIFY(page->dial(host_->machineID(), host_->passcode()));
        QVERIFY2(page->waitFor([](const QJsonObject& state) { return phaseOf(state) == u"connected"; }, patience()),
                 qPrintable(seen(*page)));
        QVERIFY(page->disconnect());

        // Another key under that ID, as an impostor on the path would show.
        QString other = key;
        other[0] = other[0] == u'0' ? u'1' : u'0';
        QVERIFY(page->store(pin, other));
        QVERIFY(page->reload());
        QVERIFY(page->dial(host_->machineID(), host_->passcode()));
        QVERIFY2(page->waitFor([](const QJsonObject& state) { return phaseOf(state) == u"failed"; }, patience()),
                 qPrintable(seen(*page)));
        QCOMPARE(page->state().value(u"message").toString(),
                 QStringLiteral("The key of %1 has changed — if it was just reinstalled, clear this site's data in the "
                                "browser and call again; otherwise someone may be in between")
                     .arg(host_->machineID()));
        QCOMPARE(page->storage().value(pin).toString(), other);
    }

    // A browser on the host's own machine reaches the host through the pairing server and the
    // channel; the host finds the channel's far end is itself and ends the session.
    void browserOnTheHostIsKicked()
    {
        const auto page = startPage(rig_.onTheHostsMachine());
        QVERIFY(page->dial(host_->machineID(), host_->passcode()));
        QVERIFY2(page->waitFor([](const QJsonObject& state) { return phaseOf(state) == u"failed"; }, patience(2 * waitMs)),
                 qPrintable(seen(*page)));
        QCOMPARE(page->state().value(u"message").toString(),
                 QStringLiteral("This is the very computer this page runs on — it cannot view itself."));
    }
};

int main(int argc, char** argv)
{
    // Before anything starts a thread.
    std::optional<QString> outside = test::BrowserRig::enterSideA();
    QCoreApplication app(argc, argv);
    BrowserSessionTest test(std::move(outside));
    return QTest::qExec(&test, argc, argv);
}

#include "browser_session_test.moc"
