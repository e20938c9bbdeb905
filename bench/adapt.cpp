// The host's adaptation on a link held to 2 Mbit/s by the kernel's token bucket (two network
// namespaces joined by a veth pair, `tc tbf` on the host's side), with a page scrolling 20 times a
// second on a 1920x1080 screen: how long after the session starts the host's sending stays under
// the limit, what share of the page's steps the viewer decodes from then on, and the largest key
// frame it was sent. The anchor is the same session on the same link without a limit. Needs root
// for the namespaces.
#include "base/testing/temporary_stream_log.h"
#include "bench/bench_report.h"
#include "host/capture/screen_capture.h"
#include "host/capture/x11_capture_platform.h"
#include "host/server/adaptation/link_adaptation.h"
#include "host/server/testing/server_fixture.h"
#include "host/server/testing/stats_viewer.h"
#include "platform/net/testing/network_namespaces.h"
#include "platform/x11/scrolling_page.h"
#include "platform/x11/xvfb_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <map>
#include <set>
#include <vector>

using namespace ryn;
using test::NamespacePair;

namespace {

constexpr qint64 limit = 2000000;
constexpr double runSeconds = 30.0;
constexpr int stepsPerSecond = 20;
const QSize screen(1920, 1080);

struct Outcome {
    double settleSeconds = 0;
    double shown = 0;
    double sentMbps = 0;
    double largestKeyFrameKB = 0;
};

// Runs `seconds` of the main thread's event loop.
void runFor(double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds * 1000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::optional<Outcome> session(XvfbSession& xvfb, CaptureSource& capture, bool limited)
{
    NamespacePair link(QStringLiteral("bench"));
    if (!link.create() || (limited && !link.limitRate(NamespacePair::Side::a, limit)))
        return std::nullopt;
    test::ServerFixture f({}, &capture);
    f.server.stop();
    if (!f.server.queue().sync([&] { return link.join(NamespacePair::Side::a); }))
        return std::nullopt;
    f.server.start();
    auto adaptation = std::make_shared<LinkAdaptation>(f.server, nullptr);
    f.server.queue().sync([&] { f.server.addService(adaptation); });
    runFor(0.5);

    ScrollingPage page(xvfb.display(), QRect(QPoint(0, 0), screen));
    QElapsedTimer clock;
    std::map<int, double> drawn; // step number → when it was drawn
    std::set<int> decoded;
    QMutex decodedLock;

    test::StatsViewer viewer(link.addressA, f.server.listeningPort(), [&] { return link.join(NamespacePair::Side::b); });
    viewer.setOnPicture([&](const DecodedPicture& picture) {
        const auto number = ScrollingPage::numberIn(QSize(picture.width, picture.height),
                                                    [&](int x, int y) { return int(picture.lumaAt(x, y)); });
        QMutexLocker lock(&decodedLock);
        if (number)
            decoded.insert(*number);
    });
    if (!viewer.isConnected() || !viewer.prove(f.passcode(), test::ServerFixture::machineID))
        return std::nullopt;
    viewer.sendLinkProfile(QJsonObject {});
    viewer.startReporting();
    clock.start();

    int step = 0;
    QTimer stepper;
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        page.step(++step);
        drawn[step] = double(clock.elapsed()) / 1000.0;
    });
    stepper.start(1000 / stepsPerSecond);

    // The bytes of video the host handed to its sending, counted where it sends them, in each second
    // of the clock; at the end of each, the rate the adaptation chose for the link, the queue the
    // viewer's round trips stood in, the rate its reports say arrived and the bytes waiting here.
    std::vector<qint64> sentPerSecond;
    std::vector<qint64> linkRates;
    std::vector<double> queueingMs;
    std::vector<qint64> deliveredRates;
    std::vector<qint64> waiting;
    qint64 sentBefore = 0;
    f.server.queue().sync([&] { sentBefore = f.server.guestSession().videoBytesForwarded(); });
    double before = 0;
    for (int second = 1; second <= int(runSeconds); ++second) {
        while (clock.elapsed() < second * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        double now = 0;
        f.server.queue().sync([&] {
            const PhienKhach& state = f.server.guestSession();
            now = double(clock.elapsed()) / 1000.0;
            const qint64 sent = state.videoBytesForwarded();
            sentPerSecond.push_back(qRound64(double(sent - sentBefore) / (now - before)));
            sentBefore = sent;
            linkRates.push_back(state.linkBitsPerSecond());
            queueingMs.push_back(state.soLieuKhach().standingQueueingDelay().value_or(-1));
            deliveredRates.push_back(state.soLieuKhach().deliveredBitsPerSecond().value_or(-1000));
            waiting.push_back(state.pendingFigures().bytes);
        });
        before = now;
    }
    stepper.stop();
    runFor(1.0);

    const char* name = limited ? "2 Mbit/s" : "unlimited";
    std::printf("%s: kbit/s sent in each second:", name);
    for (qint64 bytes : sentPerSecond)
        std::printf(" %lld", bytes * 8 / 1000);
    std::printf("\n%s: link rate chosen, kbit/s:", name);
    for (qint64 rate : linkRates)
        std::printf(" %lld", rate / 1000);
    std::printf("\n%s: delivered as the viewer's reports tell, kbit/s:", name);
    for (qint64 rate : deliveredRates)
        std::printf(" %lld", rate / 1000);
    std::printf("\n%s: kB waiting on the host:", name);
    for (qint64 bytes : waiting)
        std::printf(" %lld", bytes / 1000);
    std::printf("\n%s: viewer's standing queue, ms:", name);
    for (double ms : queueingMs)
        std::printf(" %.0f", ms);
    std::printf("\n");
    Outcome outcome;
    for (size_t second = 0; second < sentPerSecond.size() && limited; ++second)
        if (sentPerSecond[second] * 8 > limit)
            outcome.settleSeconds = double(second + 1);
    qint64 total = 0;
    for (qint64 bytes : sentPerSecond)
        total += bytes;
    outcome.sentMbps = double(total) * 8 / runSeconds / 1e6;
    outcome.largestKeyFrameKB = double(viewer.seen().largestKeyFrame) / 1000;
    int counted = 0;
    int seen = 0;
    QMutexLocker lock(&decodedLock);
    for (const auto& [number, at] : drawn) {
        if (at < outcome.settleSeconds || at > runSeconds - 1.0)
            continue;
        ++counted;
        seen += decoded.count(number) ? 1 : 0;
    }
    outcome.shown = counted > 0 ? double(seen) / counted : 0.0;
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    test::ServerTestEnvironment environment;
    XvfbSession xvfb;
    if (!environment.start() || !xvfb.start(screen)) {
        std::fprintf(stderr, "bench_adapt: no private X server\n");
        return 1;
    }
    ScreenCapture capture(std::make_unique<X11CapturePlatform>());
    const std::optional<Outcome> open = session(xvfb, capture, false);
    const std::optional<Outcome> limited = session(xvfb, capture, true);
    if (!open || !limited) {
        std::fprintf(stderr, "bench_adapt: network namespaces cannot be made here (needs root and iproute2)\n");
        return 1;
    }
    // The host's log, to read how it adapted.
    std::fputs(qPrintable(test::TemporaryStreamLog::contents()), stderr);
    std::printf("unlimited: sent %.2f Mbit/s, %.3f of the steps shown, largest key frame %.1f kB\n", open->sentMbps,
                open->shown, open->largestKeyFrameKB);
    std::printf("2 Mbit/s: sent %.2f Mbit/s, under the limit after %.0f s, %.3f of the steps shown since, largest key "
                "frame %.1f kB\n",
                limited->sentMbps, limited->settleSeconds, limited->shown, limited->largestKeyFrameKB);
    bench::printResult("adapt_unlimited_shown", open->shown, "ratio");
    bench::printResult("adapt_settle_s", limited->settleSeconds, "s");
    bench::printResult("adapt_2mbit_shown", limited->shown, "ratio");
    bench::printResult("adapt_keyframe_max_kb", limited->largestKeyFrameKB, "kB");
    bench::printResult("adapt_unlimited_keyframe_max_kb", open->largestKeyFrameKB, "kB");
    return 0;
}
