// The reach mode: how long a person waits for the host's first picture when they reach it by its
// ID across routers (the routed namespaces, plain routing), set against dialling its address
// over the same routers. Per dial, from the dial: the first decoded picture over the relay, and the
// first after the session moved onto the punched pipe's bridge; and the first picture of a dial
// to the host's own address. Medians of five dials each.
#include "base/media_time.h"
#include "bench/bench_report.h"
#include "bench/session/routed_reach.h"
#include "bench/session/session_mode.h"
#include "viewer/client/testing/decoding_receiver.h"

#include <QCoreApplication>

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
const QString relayUp = QStringLiteral("Đã kết nối (qua máy chủ)");
const QString linkUp = QStringLiteral("Đã kết nối");

struct DialTimes {
    double firstPictureMs = 0;
    // Through the server: the first picture after the move onto the punched pipe.
    std::optional<double> pipePictureMs;
};

// One dial, through the server or to the host's address; nothing when no picture came in time.
std::optional<DialTimes> dialOnce(RoutedReach& reach, bool throughServer)
{
    const auto pictures = std::make_shared<test::DecodingReceiver>();
    std::shared_ptr<StreamClient> client = reach.makeViewer({});
    if (!client)
        return std::nullopt;
    client->setVideoReceiver(pictures);
    bool relayed = false;
    std::optional<int> decodedAtMove;
    QObject::connect(client.get(), &StreamClient::messageChanged, client.get(), [&] {
        if (client->message() == relayUp)
            relayed = true;
        else if (relayed && client->message() == linkUp && !decodedAtMove)
            decodedAtMove = pictures->decoded();
    });
    const double began = mediaTime();
    if (throughServer)
        client->connect(reach.host().machineID(), reach.host().passcode());
    else
        client->connectDirect(QString::fromLatin1(RoutedReach::Network::hostAddress), reach.host().port(),
                              reach.host().machineID(), reach.host().passcode());
    std::optional<DialTimes> times;
    if (SessionRig::waitFor([&] { return pictures->decoded() > 0; }, pictureWaitMs)) {
        times = DialTimes{(*pictures->firstAfterMark() - began) * 1000, std::nullopt};
        if (throughServer
            && SessionRig::waitFor([&] { return decodedAtMove && pictures->decoded() > *decodedAtMove; }, moveWaitMs))
            times->pipePictureMs = (mediaTime() - began) * 1000;
    }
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
    std::vector<double> lan, relay, pipe;
    for (int i = 0; i < dials; ++i) {
        const auto direct = dialOnce(reach, false);
        const auto relayed = dialOnce(reach, true);
        if (!direct || !relayed) {
            std::fprintf(stderr, "reach: dial %d brought no picture\nhost's log:\n%s\n", i + 1, qPrintable(reach.hostLog()));
            return 1;
        }
        lan.push_back(direct->firstPictureMs);
        relay.push_back(relayed->firstPictureMs);
        if (relayed->pipePictureMs)
            pipe.push_back(*relayed->pipePictureMs);
        std::printf("dial %d: address %.0f ms, relay %.0f ms, punched pipe %s ms\n", i + 1, direct->firstPictureMs,
                    relayed->firstPictureMs,
                    relayed->pipePictureMs ? qPrintable(QString::number(*relayed->pipePictureMs, 'f', 0)) : "-");
        std::fflush(stdout);
    }
    if (pipe.size() < lan.size())
        std::printf("reach: %zu of %d dials moved onto the punched pipe\n", pipe.size(), dials);
    const double lanMs = percentile(lan, 0.5);
    const double relayMs = percentile(relay, 0.5);
    printResult("reach_relay_vs_lan", relayMs / lanMs, "ratio");
    printResult("reach_lan_first_picture_ms", lanMs, "ms");
    printResult("reach_relay_first_picture_ms", relayMs, "ms");
    if (!pipe.empty())
        printResult("reach_pipe_first_picture_ms", percentile(pipe, 0.5), "ms");
    return 0;
}

} // namespace ryn::bench
