#pragma once

#include "host/server/adaptation/adaptation_tick.h"
#include "host/server/adaptation/bitrate_ceiling.h"
#include "protocol/session/link_profile.h"
#include "host/server/adaptation/link_profile_plan.h"
#include "host/server/adaptation/steadiness_watch.h"
#include "host/server/session_service.h"
#include "platform/x11/display_services.h"

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace ryn {

struct LinkAdaptationTimes {
    AdaptationTickTimes tick;
    SteadinessWatchTimes steadiness;
    LinkProfileTimes profile;
    BitrateCeilingTimes ceiling;
};

// What a test or a benchmark stands in for, given when the adaptation is made: the screen's dirty
// fraction, so that a still or a moving screen is whatever it says (else the encoder's figures
// tell), every session counted as relayed, so that the relay's ceiling binds a session on a link
// of its own making (else the session's path decides), and the clock its steps are timed by, in
// seconds, so that a run of minutes takes no longer than its steps (else the media clock).
struct LinkAdaptationSeam {
    std::function<double()> dirtyFraction {};
    bool everySessionRelayed = false;
    std::function<double()> clock {};
};

// Keeps a session usable on the link it has: the viewer's link profile chooses the quality preset
// and rebuilds the capture for it; the viewer's statistics feed the 0.25 s tick, which moves the
// bit rate within its ceiling, steps the capture width with it, switches parity on the direct
// pipe, publishes the link summary, reports frames dropped on a congested path and ends the
// session of a silent viewer. Everything runs on the server queue, which each entry asserts; only
// the follow-up of a capture rebuild runs on the encoder's gate, and touches what any thread may.
class LinkAdaptation final : public SessionService, public std::enable_shared_from_this<LinkAdaptation> {
public:
    using Times = LinkAdaptationTimes;
    using Seam = LinkAdaptationSeam;
    using Ptr = net::SessionConnection::Ptr;

    // The widest capture before a guest's profile says otherwise.
    static constexpr qint64 defaultWidthCeiling = 1920;
    // The link's rate every guest starts at, an added viewer too, within the ceiling its link has
    // then: its first profile, which gives its path's ceiling, and the tick move it from there.
    static constexpr qint64 startRate = LinkProfilePlan::startRate;

    // `displays` gives the width of the captured display; without it 1920 is assumed.
    LinkAdaptation(SessionHost& server, std::shared_ptr<DisplayServices> displays, Times times = {}, Seam seam = {});

    QList<StreamMessage::Type> messageTypes() const override;
    void handleMessage(StreamMessage::Type type, const QByteArray& payload, const Ptr& from) override;
    void sessionStarted(const Ptr& connection) override;
    void captureRuns() override;
    void adaptationTick() override;
    // A lower ceiling lowers the rate at once.
    void relayCeilingWritten() override;

private:
    void applyLinkProfile(const QByteArray& json, const Ptr& connection);
    void handleClientStats(const QByteArray& payload);
    void updateLinkStats();
    void reapplyBitrateCap();
    void reapplyOnLinkChange();
    SteadinessFigures steadinessFigures() const;
    qint64 linkCap() const;
    // What the encoder runs at for a link rate: the frames' under a still screen's ceiling while
    // there is one.
    EncoderRate encoderRate(qint64 linkBitsPerSecond) const;
    void setEncoderRate(qint64 linkBitsPerSecond);
    // The running encoder at `rate`, and a capture built from the desired configuration from now on
    // (the guest's first, before any tick) starts at it.
    void runAt(const EncoderRate& rate);
    // The encoder at the link's rate under the still screen's ceiling as it stands now, not as the
    // last tick left it: a start and a profile tell the encoder its rate before any tick.
    void startEncoderRate(double now);
    double dirtyFraction() const;
    // Seconds on the adaptation's clock.
    double now() const;
    void applyHeldWidth(double now);
    bool isDirect() const;
    AdaptationReadings readings(double now);
    void carryOut(const AdaptationStep& step);
    void stepWidth(qint64 width);
    void retune(const QString& restartReason, ScreenEncoder::RetuneTiming timing);
    bool tellWhetherTheLinkHolds();
    void setParity(bool on);
    void endSilentSession();
    LinkProfileContext profileContext(double now) const;
    qint64 capturedDisplayWidth() const;

    SessionHost& server_;
    const std::shared_ptr<DisplayServices> displays_;
    const Times times_;
    const Seam seam_;
    BitrateCeiling ceiling_;
    AdaptationTick tick_;
    SteadinessWatch watch_;
    // The guest's link: the verdict (its steadiness, `duongDeuDaAp`, and its ceiling) and the
    // preset last applied, and a width its profile asked for that the spacing held back.
    std::optional<LinkVerdict> verdict_;
    std::optional<QualityPreset::Kind> appliedPreset_;
    std::optional<qint64> heldViewerWidth_;
    double lanDoiBeRongTheoKhach_ = std::numeric_limits<double>::lowest();
    // The widest the resolution steps may reach, and the width the guest's choice gives this
    // display (0 before its first profile); read on the encoder's gate too.
    qint64 beRongGoc_ = defaultWidthCeiling;
    std::atomic<qint64> chosenWidth_ = 0;
    // The still screen's ceiling of the encoder's rate at the last tick; 0 while the screen moves.
    // Read by rebuilds on the encoder's gate too.
    std::atomic<qint64> quietCap_ = 0;
    // The viewer's latest holding time and queue, and the time to its first picture.
    double giuKhungMs_ = 0;
    qint64 hangDoiKhachByte_ = 0;
    double msToiKhungDau_ = 0;
    // Parity is on on the direct pipe.
    bool dangDungChanLe_ = false;
};

} // namespace ryn
