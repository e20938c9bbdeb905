// The reach mode: how long a person waits for the host's first picture when they reach it by its
// ID across routers (the routed namespaces, plain routing), set against dialling its address
// over the same routers. Per dial, from the dial: the first decoded picture over the relay, and the
// first after the session moved onto the punched pipe's bridge; and the first picture of a dial
// to the host's own address. Medians of five dials each. While a dial through the server runs,
// a picture moves over the host's whole screen: the longest the viewer's picture stood still
// around the move onto the punched pipe is the move's cost to the person watching (the longest
// of the dials).
#include "base/media_time.h"
#include "bench/bench_report.h"
#include "bench/session/routed_reach.h"
#include "bench/session/session_mode.h"
#include "bench/session/video_tap.h"
#include "bench/session/workload.h"
#include "viewer/client/testing/decoding_receiver.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace ryn::bench {

namespace {

constexpr int dials = 5;
constexpr int pictureWaitMs = 30000;
// The punch's whole window, and then some.
constexpr int moveWaitMs = 45000;
// Between dials: the last dial's pipe at the host falls silent for longer than a pipe that is kept
// when another session's punch succeeds, so that the next punch opens a pipe of its own.
constexpr int settleMs = 5000;
// How long the picture moves on the host's screen in a dial through the server, and how long
// after the move its stillness is looked at.
constexpr double drawSeconds = 12;
constexpr double afterMoveSeconds = 2;

struct DialTimes {
    double firstPictureMs = 0;
    // Through the server: the first picture after the move onto the punched pipe, and the
    // longest the picture stood still around the move.
    std::optional<double> pipePictureMs;
    std::optional<double> moveStillMs;
};

// The longest time between two pictures, the later of them (or the end of the look) within
// `afterMoveSeconds` of the move.
double longestStill(const std::vector<FrameArrival>& arrivals, double movedAt)
{
    const double end = movedAt + afterMoveSeconds;
    double longest = 0;
    double previous = movedAt;
    for (const FrameArrival& arrival : arrivals) {
        if (arrival.arrivedAt > end)
            break;
        if (arrival.arrivedAt >= movedAt)
            longest = std::max(longest, arrival.arrivedAt - previous);
        previous = arrival.arrivedAt;
    }
    return std::max(longest, end - previous);
}

// One dial, through the server or to the host's address; nothing when no picture came in time.
std::optional<DialTimes> dialOnce(RoutedReach& reach, ScreenDrawer& drawer, bool throughServer)
{
    const auto pictures = std::make_shared<test::DecodingReceiver>();
    const auto tap = std::make_shared<VideoTap>(pictures);
    std::shared_ptr<StreamClient> client = reach.makeViewer({});
    if (!client)
        return std::nullopt;
    client->setVideoReceiver(tap);
    // The path as the window's bar tells it: a session moved onto the pipe stays connected, and
    // its path turns direct once the host has greeted it there.
    bool relayed = false;
    double movedAt = 0;
    // The pictures decoded when the session, moved, came up on the pipe: the relayed path shows
    // its pictures until the pipe's first.
    std::optional<int> decodedOnPipe;
    QObject::connect(client.get(), &StreamClient::linkNoteChanged, client.get(), [&] {
        if (client->state() != StreamClient::State::connected)
            return;
        if (client->viaServer())
            relayed = true;
        else if (relayed && movedAt == 0) {
            movedAt = mediaTime();
            decodedOnPipe = pictures->decoded();
        }
    });
    std::future<std::vector<DrawnFrame>> drawing;
    if (throughServer)
        drawing = drawer.play(drawSeconds);
    const double began = mediaTime();
    if (throughServer)
        client->connect(reach.host().machineID(), reach.host().passcode());
    else
        client->connectDirect(QString::fromLatin1(RoutedReach::Network::hostAddress), reach.host().port(),
                              reach.host().machineID(), reach.host().passcode());
    std::optional<DialTimes> times;
    if (SessionRig::waitFor([&] { return pictures->decoded() > 0; }, pictureWaitMs)) {
        times = DialTimes{(*pictures->firstAfterMark() - began) * 1000, std::nullopt, std::nullopt};
        if (throughServer
            && SessionRig::waitFor([&] { return decodedOnPipe && pictures->decoded() > *decodedOnPipe; }, moveWaitMs)) {
            times->pipePictureMs = (mediaTime() - began) * 1000;
            SessionRig::pause(int(std::max(movedAt + afterMoveSeconds - mediaTime(), 0.0) * 1000));
            times->moveStillMs = longestStill(tap->arrivals(), movedAt) * 1000;
        }
    }
    if (drawing.valid())
        drawing.wait();
    client->disconnect();
    client.reset();
    SessionRig::pause(settleMs);
    return times;
}

} // namespace

int runReach(SessionRig& rig)
{
    if (::geteuid() != 0) {
        std::printf("reach: skipped: the routed namespaces need root\n");
        return 0;
    }
    RoutedReach reach(QCoreApplication::applicationFilePath(), QStringLiteral("bench"));
    if (!reach.createNetwork()) {
        std::printf("reach: skipped: the routed namespaces could not be made (iproute2 and veth links are needed)\n");
        return 0;
    }
    if (auto failed = reach.startServer(); !failed)
        failed = reach.startHost(rig.setup().screen);
    else {
        std::fprintf(stderr, "reach: %s\n", qPrintable(*failed));
        return 1;
    }
    const std::unique_ptr<ScreenDrawer> drawer = reach.makeDrawer();
    if (!drawer || !drawer->isOpen() || !drawer->begin(videoWorkload())) {
        std::fprintf(stderr, "reach: nothing could be drawn on the host's screen\n");
        return 1;
    }
    std::vector<double> lan, relay, pipe;
    double moveStillMs = 0;
    for (int i = 0; i < dials; ++i) {
        const auto direct = dialOnce(reach, *drawer, false);
        const auto relayed = dialOnce(reach, *drawer, true);
        if (!direct || !relayed) {
            std::fprintf(stderr, "reach: dial %d brought no picture\nhost's log:\n%s\n", i + 1, qPrintable(reach.hostLog()));
            return 1;
        }
        lan.push_back(direct->firstPictureMs);
        relay.push_back(relayed->firstPictureMs);
        if (relayed->pipePictureMs)
            pipe.push_back(*relayed->pipePictureMs);
        moveStillMs = std::max(moveStillMs, relayed->moveStillMs.value_or(0));
        std::printf("dial %d: address %.0f ms, relay %.0f ms, punched pipe %s ms, still at the move %s ms\n", i + 1,
                    direct->firstPictureMs, relayed->firstPictureMs,
                    relayed->pipePictureMs ? qPrintable(QString::number(*relayed->pipePictureMs, 'f', 0)) : "-",
                    relayed->moveStillMs ? qPrintable(QString::number(*relayed->moveStillMs, 'f', 0)) : "-");
        std::fflush(stdout);
    }
    if (pipe.size() < lan.size())
        std::printf("reach: %zu of %d dials moved onto the punched pipe\n", pipe.size(), dials);
    const double lanMs = percentile(lan, 0.5);
    const double relayMs = percentile(relay, 0.5);
    printResult("reach_relay_vs_lan", relayMs / lanMs, "ratio");
    printResult("reach_lan_first_picture_ms", lanMs, "ms");
    printResult("reach_relay_first_picture_ms", relayMs, "ms");
    if (!pipe.empty()) {
        printResult("reach_pipe_first_picture_ms", percentile(pipe, 0.5), "ms");
        printResult("reach_pipe_move_still_ms", moveStillMs, "ms");
    }
    return 0;
}

} // namespace ryn::bench
