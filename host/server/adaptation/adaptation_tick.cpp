#include "host/server/adaptation/adaptation_tick.h"

#include "base/whole_part.h"
#include "host/server/adaptation/bitrate_ceiling.h"
#include "host/server/adaptation/bitrate_rules.h"

#include <algorithm>

namespace ryn {

namespace {

// The viewer loses more than a clean path does.
bool isLosing(const LinkFigures& figures) { return figures.loss && *figures.loss >= BitrateRules::cleanLoss; }

} // namespace

AdaptationTick::AdaptationTick(AdaptationTickTimes times)
    : times_(times)
    , resolution_(times.resolution)
    , sending_(times.sendingWindowSeconds, times.headroomGrowthSeconds)
    , mark_(times.queueMark)
{
}

void AdaptationTick::restart()
{
    demNhip_ = 0;
    tranNhipTruoc_ = 0;
    lossCutBy_.reset();
    cleanSince_.reset();
    resolution_.restart();
    sending_.restart();
    mark_.restart();
    local_.restart();
}

void AdaptationTick::tryLinkAgain()
{
    resolution_.restart();
    mark_.restart();
}

AdaptationStep AdaptationTick::updateLinkStats(const AdaptationReadings& readings)
{
    AdaptationStep step;
    const qint64 linkBitsPerSecond = stepBitrate(readings, step);
    if (linkBitsPerSecond != readings.linkBitsPerSecond)
        step.linkBitsPerSecond = linkBitsPerSecond;
    const EncoderRate encoderRate = EncoderRate::under(linkBitsPerSecond, readings.quietCap);
    if (encoderRate != readings.encoderRate)
        step.encoderRate = encoderRate;

    step.width = resolution_.stepResolution(linkBitsPerSecond, readings.beRongGoc, readings.runningWidth,
                                            readings.lanDoiBacPhanGiai, readings.now, readings.quietCap.has_value());
    if (step.width)
        step.notes << step.width->note;

    step.parity = ParitySwitch::setParityFEC(readings.fec, readings.lossMoiNhat, readings.dangDungChanLe);
    if (step.parity && !step.parity->note.isEmpty())
        step.notes << step.parity->note;

    if (readings.summary) {
        LinkSummary summary = *readings.summary;
        summary.source = step.steering.source;
        summary.linkBitsPerSecond = linkBitsPerSecond;
        step.summary = summary.text();
        const QString line = LinkSummary::logLine(++demNhipGhiSo_, *step.summary);
        if (!line.isEmpty())
            step.notes << line;
    }

    if (++demNhip_ % reportEveryTicks == 0)
        report(readings, linkBitsPerSecond, step);
    return step;
}

qint64 AdaptationTick::stepBitrate(const AdaptationReadings& readings, AdaptationStep& step)
{
    const qint64 cap = readings.cap;
    const qint64 floor = BitrateCeiling::rateFloor(cap);
    // A key frame waiting here, or on the way as the viewer's round trips tell.
    const double jitterMs = readings.viewerFigures ? readings.viewerFigures->jitterMs : 0;
    const bool queueSeen = readings.queuedBytes >= BitrateRules::emptyQueueBytes
                           || readings.viewerPeakQueueingMs.value_or(0) > BitrateRules::clearBandMs(jitterMs);
    if (readings.videoBytesSent)
        sending_.note(readings.now, *readings.videoBytesSent, queueSeen);
    step.steering = SteeringFigures::choose(readings.viewerFigures, readings.pipeHealth, readings.queuedBytes);
    const LinkFigures& figures = step.steering.figures;

    qint64 linkBitsPerSecond = readings.linkBitsPerSecond;
    if (const auto rise = BitrateCeiling::followRisingCap(tranNhipTruoc_, cap, linkBitsPerSecond, figures.loss, figures.queueingMs)) {
        step.notes << rise->note;
        linkBitsPerSecond = rise->linkBitsPerSecond;
    }
    tranNhipTruoc_ = cap;

    auto [next, why] = BitrateRules::step(linkBitsPerSecond, cap, floor, figures);
    holdForALossAlreadyCut(readings, figures, linkBitsPerSecond, next, why);
    const bool queueStands = stepByDelivery(readings, figures, linkBitsPerSecond, next, why);
    const bool losing = isLosing(figures);
    const bool leavesTheFloor = noteCleanPath(readings.now, !losing && !queueStands) && linkBitsPerSecond < floor;
    if (leavesTheFloor)
        mark_.forgetBelow(readings.now, floor);
    // Bytes piling up here are a fact of this moment; the viewer's round trip tells of the queue a
    // report ago, and a pipe's of its own. A local queue over its limit cuts the rate whatever
    // they say.
    if (!step.steering.isLocalQueue() && readings.queuedBytes > BitrateRules::queueLimitBytes) {
        SteeringFigures local = SteeringFigures::localQueue(readings.queuedBytes);
        auto [cut, because] = BitrateRules::step(linkBitsPerSecond, cap, floor, local.figures);
        if (cut < next) {
            next = cut;
            why = std::move(because);
            step.steering = std::move(local);
        }
    }
    next = BitrateCeiling::riseWithinUse(linkBitsPerSecond, next, sending_.bitsPerSecond(), sending_.headroom());
    // Nor past the margin below what the path carried when a queue last stood on it.
    next = BitrateCeiling::riseWithinUse(linkBitsPerSecond, next, mark_.allowance(readings.now), 1.0);
    // Below the floor the rate stays only while the path shows why. A still screen uses little
    // and a spike's queue passes: once the path has been clean a moment, the rate rises to the
    // floor as on a clear path, whatever the screen does.
    if (leavesTheFloor) {
        next = std::max(next, std::min(wholePart(double(linkBitsPerSecond) * BitrateRules::rise), floor));
        why = QStringLiteral("đường sạch, lên mức sàn");
    }
    if (next != linkBitsPerSecond) {
        const QString note = BitrateCeiling::stepNote(step.steering.source, why, next, linkBitsPerSecond);
        if (!note.isEmpty())
            step.notes << note;
        linkBitsPerSecond = next;
    }
    return linkBitsPerSecond;
}

// The viewer reports twice a second and the tick runs four times; on a busy viewer its reports
// come later still. The frames one report lost cut the rate once: the ticks after it hold the rate
// until a report tells of another window.
void AdaptationTick::holdForALossAlreadyCut(const AdaptationReadings& readings, const LinkFigures& figures,
                                            qint64 linkBitsPerSecond, qint64& next, QString& why)
{
    // The viewer's figures, where there are any, are the ones that steer.
    const bool losing = isLosing(figures);
    if (!losing || !readings.viewerFigures || !readings.viewerReportAt)
        return;
    if (lossCutBy_ != readings.viewerReportAt) {
        lossCutBy_ = readings.viewerReportAt;
        return;
    }
    next = linkBitsPerSecond;
    why.clear();
}

// Where the viewer tells what arrived, a queue that stands cuts the rate to that, once; the median
// of the round trips, which tells of a queue for seconds after it has gone, cuts no more. A queue
// standing here is known at once, with the rate the path takes from it, while the viewer's round
// trips wait in it: the longer of the two queues is the one that counts. True while a queue
// stands, a passing one too.
bool AdaptationTick::stepByDelivery(const AdaptationReadings& readings, const LinkFigures& figures, qint64 linkBitsPerSecond,
                                    qint64& next, QString& why)
{
    const bool losing = isLosing(figures);
    std::optional<double> standingMs = losing ? std::nullopt : figures.standingQueueingMs;
    // What the path delivered and what it was given meanwhile: the viewer's reports tell both of
    // the same time.
    std::optional<qint64> delivered = figures.deliveredBitsPerSecond;
    std::optional<qint64> given = figures.sentBitsPerSecond;
    const std::optional<LocalQueue::Standing> local =
        readings.carriedBytes ? local_.note(readings.now, readings.queuedBytes, *readings.carriedBytes) : std::nullopt;
    if (local && local->queueingMs > standingMs.value_or(0)) {
        standingMs = local->queueingMs;
        delivered = local->deliveredBitsPerSecond;
        given.reset();
    }
    const double clearBandMs = BitrateRules::clearBandMs(figures.jitterMs);
    const bool queueStands = standingMs && *standingMs > clearBandMs;
    // A path that delivered nearly all it was given holds only a passing queue, a key frame's or a
    // spike's: what it delivered tells what the screen sent, little or nothing on a still screen,
    // not what the path can carry. Where the reports do not tell what was given, the pictures'
    // sending lately does.
    if (!given)
        given = sending_.bitsPerSecond();
    const bool passing = delivered && given && double(*delivered) >= passingQueueShare * double(*given);
    if (passing)
        standingMs.reset();
    // Nothing carried tells nothing of what the path could carry: a still screen sends nothing, and
    // a frame sent just before the reports' window still counts as sent. A mark at nothing would
    // hold back every rise for the rest of the session.
    const auto told = [](std::optional<qint64> rate) { return rate && *rate > 0 ? rate : std::nullopt; };
    delivered = told(delivered);
    // Neither what half a second carried, when acknowledgements come in bursts, nor reports timed
    // by when they were read here, tell more than the path carried over seconds.
    if (const std::optional<qint64> carried = readings.carriedBytes ? local_.carriedBitsPerSecond() : std::nullopt;
        delivered && carried)
        delivered = told(std::min(*delivered, *carried));
    const auto toDelivered = mark_.note(readings.now, standingMs, clearBandMs, delivered);
    if (toDelivered) {
        next = std::min(linkBitsPerSecond, std::max(toDelivered->linkBitsPerSecond, BitrateRules::lowestBitrate));
        why = next < linkBitsPerSecond ? toDelivered->why : QString();
    } else if ((told(figures.deliveredBitsPerSecond) || passing) && !losing && next < linkBitsPerSecond) {
        next = linkBitsPerSecond;
        why.clear();
    }
    return queueStands;
}

bool AdaptationTick::noteCleanPath(double now, bool clean)
{
    if (!clean)
        cleanSince_.reset();
    else if (!cleanSince_)
        cleanSince_ = now;
    return cleanSince_ && now - *cleanSince_ >= cleanBeforeLeavingTheFloorSeconds;
}

void AdaptationTick::report(const AdaptationReadings& readings, qint64 linkBitsPerSecond, AdaptationStep& step) const
{
    if (const auto congestion = CongestionReport::make(readings.droppedFrames, readings.queuedBytes, linkBitsPerSecond)) {
        step.notes << congestion->note;
        step.reportedDrops = readings.droppedFrames;
    }
    if (readings.now - readings.lastClientMessage > times_.silenceSeconds) {
        step.notes << QStringLiteral("khách im quá %1 giây → ngưng chụp, về trạng thái chờ").arg(times_.silenceSeconds);
        step.endSession = true;
    }
}

} // namespace ryn
