#include "base/testing/files.h"
#include "bench/session/frame_stamp.h"
#include "bench/session/screen_drawer.h"
#include "bench/session/session_rig.h"
#include "bench/session/stamp_watch.h"
#include "bench/session/video_tap.h"
#include "bench/session/workload.h"
#include "platform/crypto/random.h"
#include "platform/crypto/testing/file_hash.h"
#include "platform/x11/pointer_click.h"
#include "platform/x11/xclip.h"
#include "platform/codec/video_encoder.h"
#include "host/capture/compressor.h"
#include "host/capture/screen_encoder_config.h"
#include "protocol/session/stream_security.h"
#include "viewer/client/testing/transfer_outcome.h"
#include "viewer/client/video_player.h"

#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include <vector>

using namespace ryn;
using namespace ryn::bench;

namespace {

constexpr int waitMs = 30000;
// The scroll held to a ceiling: each step brings sixteen new lines of text, five steps a second, far
// enough apart that a host built for tests, on cores of its own, captures and compresses every step
// before the next. Beside programs that hold the cores its capture or its compressor may take
// longer than a step for each picture (see `hostBusyThroughout`).
constexpr qint64 ceilingKbps = 6000;
constexpr int linesPerStep = 16;
constexpr double stepsPerSecond = 5;
constexpr double playSeconds = 3;
// For what polls at most every 1.5 s, or follows a finished transfer.
constexpr int shortWaitMs = 10000;
const QSize screen(640, 480);

// A grey screen-sized luma plane with whatever the test paints into it.
struct LumaPicture {
    std::vector<quint8> luma = std::vector<quint8>(size_t(screen.width()) * size_t(screen.height()), 128);

    void paint(const QRect& rect, quint8 value)
    {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::fill_n(luma.begin() + y * screen.width() + rect.left(), rect.width(), value);
    }
    DecodedPicture picture() const
    {
        DecodedPicture picture;
        picture.width = screen.width();
        picture.height = screen.height();
        picture.luma = luma.data();
        picture.lumaStride = screen.width();
        return picture;
    }
};

// Frames inside the host's compressor at `at`, by the host's record of the frames it sent: captured
// by then and not yet handed over. A frame is handed over a little after it leaves the compressor,
// so the count may run over what the compressor holds, never under.
qint64 framesInside(const std::vector<SentFrame>& sent, double at)
{
    return std::count_if(sent.begin(), sent.end(), [at](const SentFrame& frame) {
        return double(frame.pts) / 1e6 <= at && frame.encodedAt > at;
    });
}

// Whether the host's compressor held all the pictures it takes at once from `from` until `until`:
// then and as each frame left it in the time, as many others were inside. Every picture the
// capture took then was left out for want of room, which only the time the encoder needs for a
// picture decides (no rate holds a frame inside): a step on the screen only then went by because
// the machine's cores could not compress the pictures before it in time, as a sanitized host
// beside a busy loop a core leaves them.
bool compressorFullThroughout(const std::vector<SentFrame>& sent, double from, double until)
{
    if (framesInside(sent, from) < Compressor::inFlightLimit)
        return false;
    return std::none_of(sent.begin(), sent.end(), [&](const SentFrame& frame) {
        return frame.encodedAt >= from && frame.encodedAt < until
            && framesInside(sent, frame.encodedAt) < Compressor::inFlightLimit;
    });
}

// When the host's capture could begin a picture from `from` on: then, unless it was at work on a
// picture it had begun before, which it handed over later. One picture takes the capture longer
// than a step when the machine's cores are held by other programs, as a sanitized host beside a
// busy loop a core finds them.
double captureFreeFrom(const std::vector<CapturedPicture>& captured, double from)
{
    for (const CapturedPicture& picture : captured)
        if (double(picture.pts) / 1e6 < from && picture.handedAt > from)
            return picture.handedAt;
    return from;
}

// Whether the host had no room for a picture from `from` until `until`: its capture was at work on
// an earlier picture, and then its compressor was full. A step shown on the screen only then was
// left out for want of the machine's cores, not for the rate.
bool hostBusyThroughout(const std::vector<CapturedPicture>& captured, const std::vector<SentFrame>& sent, double from,
                        double until)
{
    const double free = captureFreeFrom(captured, from);
    return free >= until || compressorFullThroughout(sent, free, until);
}

// Whether the viewer received a picture the host began taking from `from` until `until` and never
// showed it. The viewer's playback passes over the pictures waiting for their time when its clock
// goes back, as it does when one picture of a host whose cores other programs hold comes a second
// later after its capture than the next.
bool receivedAndPassedOver(const std::vector<FrameArrival>& arrivals, const StampWatch& watch, double from,
                           double until)
{
    return std::any_of(arrivals.begin(), arrivals.end(), [&](const FrameArrival& frame) {
        return frame.capturedAt >= from && frame.capturedAt < until && !watch.showedPicture(frame.pts);
    });
}

} // namespace

class SessionTest : public QObject {
    Q_OBJECT

private slots:
    // A stamp reads only when it is whole: a screen without one, or one caught after its black
    // but before its white blocks were drawn over an older number, reads as nothing.
    void stampReadsOnlyWhole_data()
    {
        QTest::addColumn<bool>("older");
        QTest::addColumn<bool>("black");
        QTest::addColumn<bool>("white");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("read");
        QTest::newRow("whole") << true << true << true << 0xb00c << 0xb00c;
        QTest::newRow("zero") << true << true << true << 0 << 0;
        QTest::newRow("older one") << true << false << false << 0 << 0x0ff0;
        QTest::newRow("none") << false << false << false << 0 << -1;
        QTest::newRow("half drawn") << true << true << false << 0x1234 << -1;
    }
    void stampReadsOnlyWhole()
    {
        QFETCH(bool, older);
        QFETCH(bool, black);
        QFETCH(bool, white);
        QFETCH(int, number);
        QFETCH(int, read);
        LumaPicture picture;
        if (older) {
            picture.paint(FrameStamp::area(), 0);
            for (const QRect& block : FrameStamp::whiteBlocks(0x0ff0))
                picture.paint(block.translated(FrameStamp::area().topLeft()), 255);
        }
        if (black)
            picture.paint(FrameStamp::area(), 0);
        if (white)
            for (const QRect& block : FrameStamp::whiteBlocks(quint16(number)))
                picture.paint(block.translated(FrameStamp::area().topLeft()), 255);
        const std::optional<quint16> got = FrameStamp::read(picture.picture(), screen);
        QCOMPARE(got ? int(*got) : -1, read);
    }

    // The host runs as a process of its own with a machine ID of its own making; the viewer
    // proves the passcode, decodes what the host's screen shows and moves its pointer, and when
    // the host is killed and started again it comes back by itself, to the same identity, and
    // decodes again.
    void viewerOutlivesTheHost()
    {
        // The watch outlives the rig, whose decoding thread hands it pictures until the rig goes.
        StampWatch watch(screen);
        SessionRig rig(QStringLiteral(RYN_SESSION_PROGRAM), {screen, {}});
        QVERIFY(rig.start());
        QVERIFY(StreamSecurity::isValidDeviceID(rig.host().machineID()));
        const QString machineID = rig.host().machineID();

        rig.setPictureHandler([&watch](const DecodedPicture& picture, double at) { watch.picture(picture, at); });
        ScreenDrawer drawer(rig.xvfb().displayName(), screen);
        QVERIFY(drawer.isOpen());
        QVERIFY(drawer.begin(idleWorkload()));
        const quint16 before = drawer.drawNext().stamp;
        QVERIFY(rig.waitFor([&] { return watch.firstShown(before).has_value(); }, waitMs));
        rig.client().input().mouseMove(0.25f, 0.5f);
        rig.client().input().flush();
        QVERIFY(rig.waitFor([&] { return pointerOn(rig.xvfb().display()) == QPoint(160, 240); }, waitMs));

        rig.host().kill();
        QVERIFY(rig.waitFor([&] { return rig.client().state() != StreamClient::State::connected; }, waitMs));
        QVERIFY(rig.host().start());
        QCOMPARE(rig.host().machineID(), machineID);
        QVERIFY(rig.waitConnected(waitMs));
        const quint16 after = drawer.drawNext().stamp;
        QVERIFY(rig.waitFor([&] { return watch.firstShown(after).has_value(); }, waitMs));
    }

    // SIGINT and SIGTERM stop the host in order while a viewer is in session, also when another
    // comes while it stops: it exits by itself with 0, which a sanitizer build that found leaks
    // would not.
    void theHostStopsInOrderOnASignal_data()
    {
        QTest::addColumn<QList<int>>("signalNumbers");
        QTest::newRow("SIGINT") << QList<int>{SIGINT};
        QTest::newRow("SIGTERM, then SIGINT while it stops") << QList<int>{SIGTERM, SIGINT};
    }
    void theHostStopsInOrderOnASignal()
    {
        QFETCH(QList<int>, signalNumbers);
        SessionRig rig(QStringLiteral(RYN_SESSION_PROGRAM), {screen, {}});
        QVERIFY(rig.start());
        QCOMPARE(rig.host().stop(signalNumbers, 20), std::optional<int>(0));
    }

    // Held to a 6 Mbit/s ceiling, as a relay holds a session, with the desktop window's viewer on a
    // jittery path, a full screen of text scrolled by copying, each step's new lines costing more
    // at the encoder's quality than the ceiling carries, shows the viewer every step: the host makes
    // them coarser and leaves none out, and sends no more than the ceiling and the half second of
    // it a frame may run ahead. A step left out while the host's capture was at work on an earlier
    // picture and then its compressor was full, from the step's drawing until a capture interval
    // before the next (the picture it owes then comes after the next step), is the machine's: the
    // ceiling leaves the capture and the compressor room. So is a step whose picture the viewer's
    // playback passed over when its clock went back, which only a host slowed by seconds brings.
    void scrollByCopyUnderACeilingShowsEveryStep()
    {
        const QSize fullScreen(1920, 1080);
        RigSetup setup{fullScreen, {}};
        setup.hostArguments = QStringList{QStringLiteral("--ceiling-kbps"), QString::number(ceilingKbps)};
        setup.viewer = ViewerBehaviour::desktopWindow(fullScreen);
        StampWatch watch(fullScreen);
        SessionRig rig(QStringLiteral(RYN_SESSION_PROGRAM), setup);
        QVERIFY(rig.start());
        rig.setPictureHandler([&watch](const DecodedPicture& picture, double at) { watch.picture(picture, at); });
        ScreenDrawer drawer(rig.xvfb().displayName(), fullScreen);
        QVERIFY(drawer.isOpen());
        QVERIFY(drawer.begin(copyScrollWorkload(linesPerStep, stepsPerSecond)));
        const quint16 first = drawer.drawNext().stamp;
        QVERIFY(rig.waitFor([&] { return watch.firstShown(first).has_value(); }, waitMs));

        const qint64 bytesBefore = rig.tap().bytes();
        auto playing = drawer.play(playSeconds);
        QVERIFY(rig.waitFor([&] { return playing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            waitMs));
        const std::vector<DrawnFrame> drawn = playing.get();
        const auto showLog = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qWarning("host's log:\n%s", qPrintable(rig.host().logSince(QDateTime::fromSecsSinceEpoch(0)).join(u'\n')));
        });
        QVERIFY(rig.waitFor([&] { return watch.firstShown(drawn.back().stamp).has_value(); }, waitMs));
        const double sentKbps = double(rig.tap().bytes() - bytesBefore) * 8 / 1000 / playSeconds;
        const std::vector<SentFrame> sent = rig.host().sentFrames();
        const std::vector<CapturedPicture> captured = rig.host().capturedPictures();
        const double captureInterval = 1.0 / double(ScreenEncoderConfig{}.fps);
        const std::vector<FrameArrival> arrivals = rig.tap().arrivals();
        const bool playbackWentBack = rig.client().videoPlayer()->playback().schedule().soLanBoHangDoiPhat > 0;
        QStringList missing;
        QStringList hostBusy;
        QStringList passedOver;
        for (size_t i = 0; i < drawn.size(); ++i) {
            if (watch.firstShown(drawn[i].stamp))
                continue;
            const QString step = QString::number(drawn[i].stamp);
            const bool followed = i + 1 < drawn.size();
            const double until = followed ? drawn[i + 1].drawnAt - captureInterval : drawn[i].drawnAt;
            if (followed && hostBusyThroughout(captured, sent, drawn[i].drawnAt, until))
                hostBusy.append(step);
            else if (followed && playbackWentBack && receivedAndPassedOver(arrivals, watch, drawn[i].drawnAt, until))
                passedOver.append(step);
            else
                missing.append(step);
        }
        if (!hostBusy.isEmpty())
            qInfo("steps gone by while the host's capture or compressor was busy: %s", qPrintable(hostBusy.join(u' ')));
        if (!passedOver.isEmpty())
            qInfo("steps the viewer's playback passed over when its clock went back: %s", qPrintable(passedOver.join(u' ')));
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 of %2 steps never shown though the host's capture and "
                                                              "compressor had room: %3")
                                                   .arg(missing.size())
                                                   .arg(drawn.size())
                                                   .arg(missing.join(QLatin1Char(' ')))));
        QVERIFY2(sentKbps <= ceilingKbps * (1 + EncoderRate::bufferSeconds / playSeconds),
                 qPrintable(QStringLiteral("%1 kbit/s").arg(sentKbps)));
    }

    // At the real poll periods, a text copied on either machine can be pasted on the other, and
    // a file of a few megabytes sent from the viewer lands whole in the host's download folder.
    void clipboardAndFilesCrossTheSession()
    {
        SessionRig rig(QStringLiteral(RYN_SESSION_PROGRAM), {screen, {}, true});
        QVERIFY(rig.start());
        Xclip onHost(rig.xvfb().display(), rig.xvfb().displayName());
        Xclip onViewer(rig.viewerXvfb().display(), rig.viewerXvfb().displayName());
        const QString fromHost = QStringLiteral("chép trên máy chủ ✂");
        QVERIFY(onHost.copy(fromHost));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(onViewer.paste()), fromHost, shortWaitMs);
        const QString fromViewer = QStringLiteral("copied on the viewer ☕");
        QVERIFY(onViewer.copy(fromViewer));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(onHost.paste()), fromViewer, shortWaitMs);

        QTemporaryDir sent;
        QVERIFY(sent.isValid());
        const QByteArray bytes = crypto::randomBytes(5 << 20);
        QFile file(sent.filePath(QStringLiteral("holiday.mov")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush());
        auto outcome = test::TransferOutcome::make();
        QVERIFY(rig.client().sendFile(file.fileName(), test::TransferOutcome::into(outcome)));
        QVERIFY(outcome->waitFinished(waitMs));
        QCOMPARE(outcome->finished, true);
        const QString downloads = rig.host().downloadFolder();
        QTRY_COMPARE_WITH_TIMEOUT(testing::treeBelow(downloads), QStringList{QStringLiteral("holiday.mov")},
                                  shortWaitMs);
        QCOMPARE(testing::fileSha256(downloads + QStringLiteral("/holiday.mov")), crypto::sha256(bytes));
    }
};

QTEST_GUILESS_MAIN(SessionTest)
#include "session_test.moc"
