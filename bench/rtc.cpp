// Host-to-browser goodput of the session's carriers in one run: a browser viewer page in Chromium
// dials a host through the pairing server across a veth pair, as in the whole browser session's
// test, and the host sends 64 KiB video frames down the session's own send path, paced as its
// encoder is (no frame while the path is congested): first over the WebRTC data channel, then,
// once the page has closed its channel, over the relayed WebSocket. The page counts what it opened
// of each carrier and when; the goodput is the bytes between the first and the last frame of a
// phase over that time.
#include "bench/bench_report.h"
#include "bench/session/session_host.h"
#include "host/server/stream_server.h"
#include "host/server/testing/server_probe.h"
#include "pairing/pairing_link.h"
#include "platform/crypto/random.h"
#include "tools/browser-viewer/testing/browser_rig.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace ryn;

namespace {

constexpr int waitMs = 60000;
constexpr qsizetype frameBytes = 64 * 1024;
constexpr int phaseMs = 6000;
// Frames that must have arrived before a phase is timed, so that its start-up is left out.
constexpr int warmUpFrames = 8;

// What the page opened of one carrier so far.
struct Tally {
    qint64 frames = 0;
    qint64 bytes = 0;
    double lastAtMs = 0;
};

Tally tallyIn(const QJsonObject& state, const char* carrier)
{
    const QJsonObject tally = state.value(u"received").toObject().value(QLatin1String(carrier)).toObject();
    return {qint64(tally.value(u"frames").toDouble()), qint64(tally.value(u"bytes").toDouble()),
            tally.value(u"lastAt").toDouble()};
}

// Sends video frames of 64 KiB down the server's send path for as long as it lives, one whenever
// the path is not congested, as the encoder asks before each frame.
class FramePump {
public:
    explicit FramePump(StreamServer& server)
        : thread_([this, probe = test::ServerProbe(server)]() mutable {
              const QByteArray frame = crypto::randomBytes(frameBytes);
              qint64 pts = 0;
              while (!stop_) {
                  if (probe.encoderCongested()) {
                      std::this_thread::sleep_for(std::chrono::microseconds(200));
                      continue;
                  }
                  probe.forwardVideoFrame(frame, pts += 16666, true);
              }
          })
    {
    }
    ~FramePump()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// The goodput of one carrier, Mbit/s: pumps frames while the page counts them; 0 when none came.
double goodput(StreamServer& server, test::BrowserPage& page, const char* carrier)
{
    const Tally before = tallyIn(page.state(), carrier);
    FramePump pump(server);
    Tally first;
    if (!page.waitFor([&](const QJsonObject& state) {
            first = tallyIn(state, carrier);
            return first.frames >= before.frames + warmUpFrames;
        }, waitMs))
        return 0;
    QTest::qWait(phaseMs);
    const Tally last = tallyIn(page.state(), carrier);
    const double seconds = (last.lastAtMs - first.lastAtMs) / 1000;
    std::printf("%s: %lld frames of %lld bytes in %.2f s\n", carrier, last.frames - first.frames,
                (last.bytes - first.bytes) / std::max<qint64>(1, last.frames - first.frames), seconds);
    return seconds > 0 ? double(last.bytes - first.bytes) * 8 / seconds / 1e6 : 0;
}

int fail(const QString& why)
{
    std::fprintf(stderr, "bench_rtc: %s\n", qPrintable(why));
    return 1;
}

// A machine that cannot hold the set-up skips the measurement, as the tests skip theirs.
int skip(const QString& why)
{
    std::printf("bench_rtc: skipped: %s\n", qPrintable(why));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything starts a thread.
    if (const auto outside = test::BrowserRig::enterSideA())
        return skip(*outside);
    QCoreApplication app(argc, argv);
    if (const auto missing = test::chromiumUnavailable())
        return skip(*missing);
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    test::BrowserRig rig;
    if (const auto failed = rig.start())
        return fail(*failed);

    // The host: the stream server with the application's pairing link; no screen, only the frames
    // this program sends.
    StreamServer server;
    server.identity().loadOrCreate();
    server.setPort(0);
    const auto owner = std::make_shared<int>(0);
    const std::unique_ptr<PairingLink> link = bench::pairWithServer(server, rig.hostPairing(), owner);
    server.start();
    link->start();
    if (!QTest::qWaitFor([&] { return link->state() == RelayLink::State::online && !server.identity().id().isEmpty(); },
                         waitMs))
        return fail(QStringLiteral("the host did not register at the pairing server"));

    test::BrowserPage page(rig.acrossTheVeth());
    if (!page.start() || !page.dial(server.identity().id(), server.identity().passcode()))
        return fail(QStringLiteral("the page did not dial: ") + page.error());
    const auto channelOpen = [&] {
        return test::ServerProbe(server).rtcBufferedAmount().has_value();
    };
    if (!QTest::qWaitFor(channelOpen, waitMs))
        return fail(QStringLiteral("the data channel did not open"));

    const double channel = goodput(server, page, "rtc");
    if (page.closeChannel() != 1 || !QTest::qWaitFor([&] { return !channelOpen(); }, waitMs))
        return fail(QStringLiteral("the page's channel did not close"));
    const double relay = goodput(server, page, "relay");
    server.stop();
    if (channel <= 0 || relay <= 0)
        return fail(QStringLiteral("a carrier brought no frames"));

    std::printf("relayed WebSocket: %.1f Mbit/s\n", relay);
    bench::printResult("rtc_channel_mbps", channel, "Mbit/s");
    bench::printResult("rtc_channel_vs_relay", channel / relay, "ratio");
    return 0;
}
