#include "host/server/adaptation/link_adaptation.h"

#include "base/media_time.h"
#include "base/stream_log.h"
#include "protocol/session/client_stats_report.h"

#include <algorithm>
#include <utility>

namespace ryn {

LinkAdaptation::LinkAdaptation(SessionHost& server, std::shared_ptr<DisplayServices> displays, Times times, Seam seam)
    : server_(server)
    , displays_(std::move(displays))
    , times_(times)
    , seam_(seam)
    , ceiling_(times.ceiling)
    , tick_(times.tick)
    , watch_(times.steadiness)
{
}

QList<StreamMessage::Type> LinkAdaptation::messageTypes() const
{
    return {StreamMessage::linkProfile, StreamMessage::clientStats};
}

void LinkAdaptation::handleMessage(StreamMessage::Type type, const QByteArray& payload, const Ptr& from)
{
    Q_ASSERT(server_.queue().isCurrent());
    if (type == StreamMessage::linkProfile)
        applyLinkProfile(payload, from);
    else if (type == StreamMessage::clientStats)
        handleClientStats(payload);
}

void LinkAdaptation::sessionStarted(const Ptr&)
{
    Q_ASSERT(server_.queue().isCurrent());
    // A new viewer is steered by its own reports from the first one on, never by the figures the
    // previous viewer left, and its first picture is timed again.
    server_.linkState().soLieuKhach().clear();
    msToiKhungDau_ = 0;
    giuKhungMs_ = 0;
    hangDoiKhachByte_ = 0;
    // Nor by the previous guest's ceiling, width need, width requests, preset or link steadiness.
    tick_.restart();
    watch_.restart();
    verdict_.reset();
    appliedPreset_.reset();
    chosenWidth_ = 0;
    server_.linkState().setPictureHeldByLink(false);
    heldViewerWidth_.reset();
    beRongGoc_ = defaultWidthCeiling;
    lanDoiBeRongTheoKhach_ = std::numeric_limits<double>::lowest();
    server_.linkState().setLinkBitsPerSecond(std::min(startRate, linkCap()));
    startEncoderRate(now());
}

// The capture built for the guest starts at the rate found for its link, and the resolution steps
// wait their time from now.
void LinkAdaptation::captureRuns()
{
    Q_ASSERT(server_.queue().isCurrent());
    const double at = now();
    server_.linkState().widthStepped(at);
    startEncoderRate(at);
}

void LinkAdaptation::adaptationTick()
{
    Q_ASSERT(server_.queue().isCurrent());
    updateLinkStats();
}

// Statistics -------------------------------------------------------------------------------------

void LinkAdaptation::handleClientStats(const QByteArray& payload)
{
    const std::optional<ClientStatsReport> decoded = ClientStatsReport::decode(payload);
    if (!decoded)
        return;
    const ClientStatsReport& report = *decoded;
    LinkState& link = server_.linkState();
    const std::optional<qint64> delivered =
        report.pts != 0 ? link.videoBytesThrough(qint64(std::min<quint64>(report.pts, quint64(INT64_MAX))))
                        : std::nullopt;
    const QString note = link.soLieuKhach().record(
        report, now(),
        delivered ? std::optional(SoLieuMayKhach::Delivery {*delivered, link.videoBytesForwarded()}) : std::nullopt);
    if (!note.isEmpty())
        streamLog(note);
    giuKhungMs_ = report.giu;
    hangDoiKhachByte_ = report.hangdoi;
    if (report.dau > 0 && msToiKhungDau_ == 0) {
        msToiKhungDau_ = report.dau;
        streamLog(QString::asprintf("máy khách thấy hình sau %.0f ms kể từ lúc bắt tay xong", report.dau));
    }
    reapplyOnLinkChange();
    if (report.pts != 0)
        server_.encoder().acknowledgeLTR(report.pts);
}

void LinkAdaptation::reapplyOnLinkChange()
{
    const Ptr guest = server_.guest();
    const std::optional<QString> note =
        watch_.reapplyOnLinkChange(steadinessFigures(), verdict_, guest != nullptr, now());
    if (!note)
        return;
    streamLog(*note);
    applyLinkProfile(server_.linkState().linkProfile().encode(), guest);
}

// Link profile -----------------------------------------------------------------------------------

void LinkAdaptation::applyLinkProfile(const QByteArray& json, const Ptr& connection)
{
    const std::optional<LinkProfile> profile = LinkProfile::decode(json);
    if (!profile)
        return;
    LinkState& link = server_.linkState();
    // Pointer shapes, icons and packed clipboard texts follow the profile too.
    server_.linkProfileApplied(*profile, connection);
    const LinkProfilePlan plan = LinkProfilePlan::make(*profile, profileContext(now()), times_.profile);

    verdict_ = plan.verdict;
    appliedPreset_ = plan.preset.kind;
    chosenWidth_ = plan.chosenWidth;
    link.adoptLinkProfile(*profile, plan.bitrateCap, plan.linkBitsPerSecond, plan.presetChanged);
    // A new choice starts afresh within the relay's ceiling, and the link is tried again for it.
    reapplyBitrateCap();
    if (plan.presetChanged)
        tick_.tryLinkAgain();
    tick_.ceilingSet(linkCap());
    beRongGoc_ = plan.beRongGoc;
    if (plan.lanDoiBeRongTheoKhach)
        lanDoiBeRongTheoKhach_ = *plan.lanDoiBeRongTheoKhach;
    // The latest profile's wish replaces any held before it.
    heldViewerWidth_ = plan.heldWidth;
    server_.setDesiredConfig(plan.cauHinhMongMuon);
    // Under the still screen's ceiling for the profile's link; the capture the guest's arrival
    // builds for the profile starts at it.
    startEncoderRate(now());
    link.linkProfileApplied();
    for (const QString& note : plan.notes)
        streamLog(note);
    server_.onMain([&link, label = plan.preset.label] { link.setQualityNote(label); });

    ScreenEncoder& encoder = server_.encoder();
    encoder.setGrayscale(plan.cauHinhMongMuon.grayscale);
    const LinkProfilePlan::RunningChange change = LinkProfilePlan::changeFor(encoder.config(), plan.cauHinhMongMuon);
    if (change == LinkProfilePlan::RunningChange::none)
        return;
    // A capture being built or rebuilt (the session's first start, a width step) counts as running:
    // the operation queued behind it brings it to this profile. Only a capture that nobody is
    // starting takes the profile when it first starts.
    if ((!encoder.hasStream() || !encoder.hasSession()) && !encoder.gate().busy()) {
        streamLog(QStringLiteral("mức khách xin sẽ dùng ngay ở lần dựng đầu tiên — không dựng thêm"));
        return;
    }
    streamLog(plan.changeNote);
    if (change == LinkProfilePlan::RunningChange::greyScaleOnly) {
        encoder.requestKeyFrame();
        return;
    }
    // A person's new choice shows at once, on a still screen too.
    retune(QStringLiteral("máy khách đổi mức đường truyền"),
           plan.presetChanged ? ScreenEncoder::RetuneTiming::now : ScreenEncoder::RetuneTiming::whenScreenChanges);
}

// The capture rebuild of a profile or a resolution step: through the encoder's gate, so that
// rebuilds never overlap, to the desired Config as it is when the rebuild runs, so that of a
// profile and a width step that come close together neither undoes the other. Then the viewers get
// the live rate, a new description and a key frame, whether the change was made in place or by
// restarting capture. The rate is the one found for the link, not the preset's: a profile applied
// again on a narrow link must not send at the preset's rate until the next tick. Unless `timing`
// asks for it at once, on a still screen a change of width, rate or codec waits for the screen's
// next change: the picture the viewer holds stays right, and a new encoder with its key frame would
// cost the host for nothing. A change the viewer sees or hears on a still screen goes at once.
void LinkAdaptation::retune(const QString& restartReason, ScreenEncoder::RetuneTiming timing)
{
    ScreenEncoder& encoder = server_.encoder();
    const quint64 keyFramesBefore = encoder.keyFramesSeen();
    const ScreenEncoderConfig running = encoder.config();
    const ScreenEncoderConfig desired = server_.desiredConfig();
    const bool unseenOnAStillScreen = desired.embedCursor == running.embedCursor
        && desired.grayscale == running.grayscale && desired.captureAudio == running.captureAudio;
    if (!unseenOnAStillScreen)
        timing = ScreenEncoder::RetuneTiming::now;
    // The follow-up runs on the gate's thread as the rebuild ends, and only when it ran: a closed
    // gate (a server going away) or a stopped encoder (a session that ended) wants nothing more.
    // What it touches may be used from any thread.
    encoder.retune(
        // A new encoder starts at the rate it will run at: opened at the preset's, its first key
        // frame would be sized for a link wider than the one adapted to.
        [self = shared_from_this()] {
            ScreenEncoderConfig built = self->server_.desiredConfig();
            built.rate = self->encoderRate(self->server_.linkState().linkBitsPerSecond());
            return built;
        },
        restartReason, timing,
        [this, alive = weak_from_this(), &encoder, keyFramesBefore](bool ran) {
            if (!ran || alive.expired())
                return;
            setEncoderRate(server_.linkState().linkBitsPerSecond());
            tellWhetherTheLinkHolds();
            server_.sendHello();
            // A change made in place asks for its key frame itself, and a new encoder starts with
            // one; when a key frame has gone since, a second would cost a whole picture for nothing.
            if (encoder.keyFramesSeen() == keyFramesBefore)
                encoder.requestKeyFrame();
        });
}

LinkProfileContext LinkAdaptation::profileContext(double now) const
{
    LinkState& link = server_.linkState();
    const ScreenEncoder& encoder = server_.encoder();
    LinkProfileContext context;
    context.direct = isDirect();
    context.link = steadinessFigures();
    if (verdict_)
        context.duongDeuDaAp = verdict_->steady;
    context.appliedPreset = appliedPreset_;
    context.linkBitsPerSecond = link.linkBitsPerSecond();
    context.displayWidth = capturedDisplayWidth();
    // While a rebuild is under way the capture is being brought to the desired width: a profile
    // that asks for that width again asks for no change, and must not undo the one just made.
    if (encoder.gate().busy())
        context.runningWidth = server_.desiredConfig().width;
    else if (encoder.hasStream() && encoder.hasSession())
        context.runningWidth = encoder.config().width;
    context.now = now;
    context.lanDoiBeRongTheoKhach = lanDoiBeRongTheoKhach_;
    return context;
}

// The width in points of the display being captured, the main display's when the current index
// names none.
qint64 LinkAdaptation::capturedDisplayWidth() const
{
    if (!displays_)
        return LinkProfileContext {}.displayWidth;
    const ScreenEncoder& encoder = server_.encoder();
    const QList<quint32> ids = encoder.displayIDs();
    const qint64 index = encoder.currentDisplayIndex();
    const quint32 display = index >= 0 && index < ids.size() ? ids.at(index) : displays_->mainDisplay();
    const std::optional<DisplayServices::Mode> mode = displays_->currentMode(display);
    return mode && mode->width > 0 ? mode->width : LinkProfileContext {}.displayWidth;
}

// Path and ceiling -------------------------------------------------------------------------------

// The guest's traffic reaches this machine without the relay: it came over the direct pipe's
// bridge, or no relay connection exists.
bool LinkAdaptation::isDirect() const
{
    const Ptr guest = server_.guest();
    return guest && (guest == server_.directConnection() || !server_.relayConnection());
}

qint64 LinkAdaptation::linkCap() const
{
    const bool pipeHealthy = server_.directPipeHealth().has_value();
    const bool bound = BitrateCeiling::relayBound(seam_.everySessionRelayed,
                                                  server_.guest() == server_.relayConnection(), pipeHealthy);
    return BitrateCeiling::linkCap(server_.linkState().bitrateCap(), server_.tranRelay(), bound);
}

EncoderRate LinkAdaptation::encoderRate(qint64 linkBitsPerSecond) const
{
    const qint64 quiet = quietCap_;
    return EncoderRate::under(linkBitsPerSecond, quiet > 0 ? std::optional(quiet) : std::nullopt);
}

void LinkAdaptation::setEncoderRate(qint64 linkBitsPerSecond)
{
    runAt(encoderRate(linkBitsPerSecond));
}

void LinkAdaptation::runAt(const EncoderRate& rate)
{
    server_.encoder().setRate(rate);
    ScreenEncoderConfig desired = server_.desiredConfig();
    desired.rate = rate;
    server_.setDesiredConfig(desired);
}

void LinkAdaptation::startEncoderRate(double now)
{
    quietCap_ = ceiling_.quietCap(linkCap(), dirtyFraction(), now).value_or(0);
    setEncoderRate(server_.linkState().linkBitsPerSecond());
}

double LinkAdaptation::dirtyFraction() const
{
    return BitrateCeiling::dirtyFraction(seam_.dirtyFraction ? std::optional(seam_.dirtyFraction()) : std::nullopt,
                                         server_.encoder().vungDoiGanNhat());
}

double LinkAdaptation::now() const
{
    return seam_.clock ? seam_.clock() : mediaTime();
}

SteadinessFigures LinkAdaptation::steadinessFigures() const
{
    const SoLieuMayKhach& viewer = server_.linkState().soLieuKhach();
    return {viewer.jitterMs(), viewer.queueingDelay(), viewer.lossMoiNhat()};
}

void LinkAdaptation::relayCeilingWritten()
{
    Q_ASSERT(server_.queue().isCurrent());
    reapplyBitrateCap();
}

void LinkAdaptation::reapplyBitrateCap()
{
    LinkState& link = server_.linkState();
    const auto lowered = BitrateCeiling::lowerToCap(link.linkBitsPerSecond(), linkCap(), server_.tranRelay());
    if (!lowered)
        return;
    streamLog(lowered->note);
    link.setLinkBitsPerSecond(lowered->linkBitsPerSecond);
    setEncoderRate(lowered->linkBitsPerSecond);
}

// The tick ---------------------------------------------------------------------------------------

void LinkAdaptation::updateLinkStats()
{
    const double at = now();
    applyHeldWidth(at);
    const AdaptationReadings read = readings(at);
    quietCap_ = read.quietCap.value_or(0);
    carryOut(tick_.updateLinkStats(read));
    // While a rebuild brings the capture to another width, what was told stands: its end tells. A
    // choice the running width already meets changes what the link holds without a rebuild: the
    // viewer hears it in a new description.
    if (!server_.encoder().gate().busy() && tellWhetherTheLinkHolds())
        server_.sendHello();
}

// The capture runs narrower than what the guest's choice of quality gives this display: only the
// resolution steps, which follow the link, make it so. True when that changed.
bool LinkAdaptation::tellWhetherTheLinkHolds()
{
    const ScreenEncoder& encoder = server_.encoder();
    const qint64 chosen = chosenWidth_;
    const bool running = encoder.hasStream() && encoder.hasSession();
    const bool held = running && encoder.config().width < chosen;
    LinkState& link = server_.linkState();
    if (link.pictureHeldByLink() == held)
        return false;
    link.setPictureHeldByLink(held);
    return true;
}

// A width the guest's profile asked for within the spacing of the one before comes once the
// spacing has passed, unless the capture has come to it meanwhile.
void LinkAdaptation::applyHeldWidth(double now)
{
    if (!heldViewerWidth_ || now - lanDoiBeRongTheoKhach_ < times_.profile.viewerWidthSpacingSeconds)
        return;
    const qint64 width = std::min(*std::exchange(heldViewerWidth_, std::nullopt), beRongGoc_);
    const ScreenEncoder& encoder = server_.encoder();
    if (!encoder.hasStream() || !encoder.hasSession() || encoder.config().width == width)
        return;
    lanDoiBeRongTheoKhach_ = now;
    streamLog(QStringLiteral("đổi bề rộng khách xin: %1 → %2 px").arg(encoder.config().width).arg(width));
    stepWidth(width);
}

AdaptationReadings LinkAdaptation::readings(double now)
{
    LinkState& link = server_.linkState();
    const ScreenEncoder& encoder = server_.encoder();
    const SoLieuMayKhach& viewer = link.soLieuKhach();
    const Ptr guest = server_.guest();
    const PendingWrites::Figures pending = link.pendingFigures();

    AdaptationReadings readings;
    readings.now = now;
    readings.linkBitsPerSecond = link.linkBitsPerSecond();
    readings.cap = linkCap();
    readings.encoderRate = encoder.config().rate;
    readings.quietCap = ceiling_.quietCap(readings.cap, dirtyFraction(), now);
    readings.viewerFigures = viewer.freshFigures(now);
    readings.viewerReportAt = viewer.nhanLuc();
    readings.pipeHealth = server_.directPipeHealth();
    const std::optional<quint64> channel = server_.rtcBufferedAmount();
    readings.queuedBytes = channel ? qint64(*channel) : pending.bytes;
    if (!channel) {
        const std::optional<qint64> acknowledged = guest ? guest->acknowledgedBytes() : std::nullopt;
        readings.carriedBytes = acknowledged.value_or(pending.handed);
    }
    readings.videoBytesSent = link.videoBytesForwarded();
    readings.viewerPeakQueueingMs = viewer.peakQueueingDelay(now, times_.tick.sendingWindowSeconds);
    readings.beRongGoc = beRongGoc_;
    readings.runningWidth = encoder.hasStream() && encoder.hasSession() ? encoder.config().width : 0;
    readings.lanDoiBacPhanGiai = link.lanDoiBacPhanGiai();
    readings.fec = link.linkProfile().fec;
    readings.lossMoiNhat = viewer.lossMoiNhat();
    readings.dangDungChanLe = dangDungChanLe_;
    if (const std::optional<double> rtt = viewer.rttMoiNhat()) {
        LinkSummary summary;
        summary.rttMs = *rtt;
        summary.jitterMs = viewer.jitterMs();
        summary.loss = viewer.lossMoiNhat();
        summary.fpsNhan = viewer.fpsNhan();
        summary.captureFps = encoder.config().fps;
        summary.soKhungBoViTinh = encoder.soKhungBoViTinh();
        summary.soKhungBoViNenBan = encoder.soKhungBoViNenBan();
        summary.khungDangNen = encoder.khungDangNen();
        summary.soLanNenTruot = encoder.soLanNenTruot();
        summary.giuKhungMs = giuKhungMs_;
        summary.hangDoiKhachByte = hangDoiKhachByte_;
        summary.pendingBytes = pending.bytes;
        summary.pendingCount = pending.count;
        readings.summary = summary;
    }
    readings.droppedFrames = link.droppedFrames();
    const QDateTime last = link.lastClientMessage();
    readings.lastClientMessage =
        last.isValid() ? now - double(last.msecsTo(server_.now())) / 1000.0 : std::numeric_limits<double>::lowest();
    return readings;
}

void LinkAdaptation::carryOut(const AdaptationStep& step)
{
    LinkState& link = server_.linkState();
    for (const QString& note : step.notes)
        streamLog(note);
    // The queue as it stands now, not as the median of the last seconds remembers it: frames are
    // skipped while it is long, and must come again as soon as it is gone.
    const LinkFigures& figures = step.steering.figures;
    link.setQueueingMsGanNhat(figures.standingQueueingMs.value_or(figures.queueingMs.value_or(-1.0)));
    if (step.linkBitsPerSecond) {
        link.setLinkBitsPerSecond(*step.linkBitsPerSecond);
        server_.updatePacing(*step.linkBitsPerSecond);
    }
    if (step.encoderRate)
        runAt(*step.encoderRate);
    if (step.width)
        stepWidth(step.width->width);
    if (step.parity)
        setParity(step.parity->on);
    if (step.summary)
        server_.onMain([&link, summary = *step.summary] { link.setGhiChuDuongTruyen(summary); });
    // Frames dropped while the report was made are counted into the next one.
    link.dropsReported(step.reportedDrops);
    if (step.endSession)
        endSilentSession();
}

void LinkAdaptation::stepWidth(qint64 width)
{
    LinkState& link = server_.linkState();
    link.widthStepped(now());
    ScreenEncoderConfig config = server_.desiredConfig();
    config.width = width;
    server_.setDesiredConfig(config);
    retune(QStringLiteral("đổi bậc phân giải"), ScreenEncoder::RetuneTiming::whenScreenChanges);
}

void LinkAdaptation::setParity(bool on)
{
    dangDungChanLe_ = on;
    server_.updateParity(on);
}

// The viewer has gone silent: every connection goes and the host waits for the next one.
void LinkAdaptation::endSilentSession() { server_.endGuestSession(); }

} // namespace ryn
