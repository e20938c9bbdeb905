#pragma once

#include "host/server/adaptation/congestion_report.h"
#include "host/server/adaptation/link_figures.h"
#include "host/server/adaptation/link_summary.h"
#include "host/server/adaptation/local_queue.h"
#include "host/server/adaptation/parity_switch.h"
#include "host/server/adaptation/queue_mark.h"
#include "host/server/adaptation/recent_sending.h"
#include "host/server/adaptation/resolution_steps.h"
#include "host/server/adaptation/steering_figures.h"
#include "platform/codec/encoder_rate.h"
#include "protocol/udp/direct_pipe.h"

#include <QStringList>

#include <limits>
#include <optional>

namespace ryn {

struct AdaptationTickTimes {
    // A viewer that has sent nothing for longer than this loses its session.
    double silenceSeconds = 15.0;
    ResolutionStepTimes resolution;
    // What the sending came to is judged over this long, and the allowance above it grows by a
    // quarter in this long while no queue is seen.
    double sendingWindowSeconds = RecentSending::defaultWindowSeconds;
    double headroomGrowthSeconds = RecentSending::defaultGrowthSeconds;
    QueueMarkTimes queueMark {};
};

// What the server reads for one tick. Times are seconds on the monotonic clock.
struct AdaptationReadings {
    double now = 0;
    // The rate found for the link, and its ceiling now (`BitrateCeiling::linkCap`).
    qint64 linkBitsPerSecond = 0;
    qint64 cap = 0;
    // What the encoder runs at now, and the ceiling a still screen puts on its own rate
    // (`BitrateCeiling::quietCap`), present while the screen is still.
    EncoderRate encoderRate;
    std::optional<qint64> quietCap;
    // The viewer's fresh figures, the direct pipe's health, and the bytes queued on this side (the
    // WebRTC channel's buffer while the session runs over it, else the pending writes).
    std::optional<LinkFigures> viewerFigures;
    // When the viewer's figures were reported: a report's loss tells of its own window, so it cuts
    // the rate at one tick, not at each until the next report comes. Unknown, each tick takes it.
    std::optional<double> viewerReportAt;
    std::optional<DirectPipe::Health> pipeHealth;
    qint64 queuedBytes = 0;
    // The running count of the bytes written here that the network carried: acknowledged by the
    // viewer where the transport tells, else handed to the kernel. Absent while the session runs
    // over the WebRTC channel, whose buffer tells no such count.
    std::optional<qint64> carriedBytes;
    // The running count of the bytes of video forwarded to the viewers; unknown, rises are not
    // held to what is used. The viewer's highest round trip over the last few seconds above its
    // best (`SoLieuMayKhach::peakQueueingDelay`).
    std::optional<qint64> videoBytesSent;
    std::optional<double> viewerPeakQueueingMs;
    // The widest the capture may become, the running capture's width (0 while none runs), and
    // when the width last changed.
    qint64 beRongGoc = 0;
    qint64 runningWidth = 0;
    double lanDoiBacPhanGiai = std::numeric_limits<double>::lowest();
    // The viewer's profile accepts parity; its latest loss; parity is on now.
    bool fec = false;
    std::optional<double> lossMoiNhat;
    bool dangDungChanLe = false;
    // The summary's figures, present once the viewer has reported a round trip; the tick adds its
    // source and the rate it leaves.
    std::optional<LinkSummary> summary;
    qint64 droppedFrames = 0;
    double lastClientMessage = std::numeric_limits<double>::lowest();
};

// What one tick decided, for the server to carry out in this order.
struct AdaptationStep {
    // The figures the rate was steered by and their source (`PhienKhach::queueingMsGanNhat`).
    SteeringFigures steering;
    // The new rate for the link, which the pacer follows, when it changed; what the encoder is to
    // run at, the link's rate and its own held under a still screen's ceiling, when either changed.
    std::optional<qint64> linkBitsPerSecond;
    std::optional<EncoderRate> encoderRate;
    // A capture width to rebuild for, the time of the step from now on; then a hello and a key frame.
    std::optional<ResolutionSteps::WidthChange> width;
    std::optional<ParitySwitch::Change> parity;
    // The link summary to publish.
    std::optional<QString> summary;
    // Dropped frames reported (the server subtracts this many from its count).
    qint64 reportedDrops = 0;
    // The viewer went silent: its connections go and the session ends.
    bool endSession = false;
    // Log lines, in order.
    QStringList notes;
};

// The adaptation tick, four times a second while a guest is served, in its order: the bit-rate
// steps (the rise behind a rising ceiling, then the step the figures call for, where the viewer
// tells what arrived, or this machine's own queue does (`LocalQueue`), a cut to that when a queue
// stands (`QueueMark`), cut further when this
// machine's own queue is over its limit, and a rise held to what the pictures use and to the
// margin below what the path carried when it last queued, but below the floor only while the path
// shows why), the encoder's rate (that rate, under a
// still screen's ceiling), the width that rate allows (never narrower while the screen is still: a
// still or typed-in screen keeps its width, and its text stays sharp), parity by the viewer's loss,
// the link summary, and every 2 s the congestion report and the guard against a silent viewer.
// Holds the counters and the time since a narrower width is wanted, which belong to the server's
// guest session for the life of the server.
class AdaptationTick {
public:
    // Ticks between congestion reports and silence checks.
    static constexpr qint64 reportEveryTicks = 8;
    // A standing queue marks the path only where it delivered less than this share of what was sent.
    static constexpr double passingQueueShare = 0.9;
    // Below the rate's floor, a path that has lost nothing and queued nothing for this long lets
    // the rate rise to the floor.
    static constexpr double cleanBeforeLeavingTheFloorSeconds = 1.0;

    explicit AdaptationTick(AdaptationTickTimes times = {});

    // A new guest: ticks count from 0 with its timer, its first tick only records the ceiling (the
    // previous guest's, lowered perhaps by a still screen, must not make its rate jump), no
    // narrower width is wanted yet and nothing has been sent. The summaries are counted on.
    void restart();
    // A profile set the ceiling and the rate for it together: the next tick takes the ceiling as
    // it is, not as a rise for the rate to follow.
    void ceilingSet(qint64 cap) { tranNhipTruoc_ = cap; }
    // A new choice of quality: the link is tried again for it. What a queue marked on the path and
    // the widenings the path could not keep no longer hold it back; what the pictures come to
    // still holds rises, as it tells of the screen, not the path.
    void tryLinkAgain();
    AdaptationStep updateLinkStats(const AdaptationReadings& readings);

    qint64 demNhip() const { return demNhip_; }
    qint64 demNhipGhiSo() const { return demNhipGhiSo_; }
    qint64 tranNhipTruoc() const { return tranNhipTruoc_; }

private:
    qint64 stepBitrate(const AdaptationReadings& readings, AdaptationStep& step);
    void holdForALossAlreadyCut(const AdaptationReadings& readings, const LinkFigures& figures, qint64 linkBitsPerSecond,
                                qint64& next, QString& why);
    bool stepByDelivery(const AdaptationReadings& readings, const LinkFigures& figures, qint64 linkBitsPerSecond, qint64& next,
                        QString& why);
    // Whether the path has been clean (`clean` now) long enough to leave the floor.
    bool noteCleanPath(double now, bool clean);
    void report(const AdaptationReadings& readings, qint64 linkBitsPerSecond, AdaptationStep& step) const;

    const AdaptationTickTimes times_;
    ResolutionSteps resolution_;
    RecentSending sending_;
    QueueMark mark_;
    LocalQueue local_;
    qint64 demNhip_ = 0;
    qint64 demNhipGhiSo_ = 0;
    // The ceiling at the previous tick, 0 before the first.
    qint64 tranNhipTruoc_ = 0;
    // The viewer's report whose loss cut the rate last.
    std::optional<double> lossCutBy_;
    // Since when the path has lost nothing and queued nothing.
    std::optional<double> cleanSince_;
};

} // namespace ryn
