#pragma once

#include "host/capture/screen_encoder_config.h"
#include "protocol/session/link_profile.h"
#include "host/server/adaptation/link_verdict.h"
#include "host/server/adaptation/quality_preset.h"

#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

namespace ryn {

struct LinkProfileTimes {
    // Width changes that the viewer's profiles ask for are at least this far apart, so that a
    // resizing viewer does not tear the stream down again and again.
    double viewerWidthSpacingSeconds = 15.0;
};

// What the server's state adds to a profile when it arrives. Times are seconds on the clock the
// server keeps its adaptation stamps on.
struct LinkProfileContext {
    // The guest's traffic reaches this machine without the relay: over the local network or the
    // direct pipe.
    bool direct = false;
    // The viewer's latest jitter, queueing delay and loss (`SoLieuMayKhach`), and the steadiness
    // last applied.
    SteadinessFigures link;
    std::optional<bool> duongDeuDaAp;
    // The preset this guest's last profile chose; none before its first.
    std::optional<QualityPreset::Kind> appliedPreset;
    qint64 linkBitsPerSecond = EncoderRate::defaultBitsPerSecond;
    // Width in points of the captured display (the main one when the index is out of range).
    qint64 displayWidth = 1920;
    // The running capture's width, while capture and compression both run; during a rebuild the
    // width it is being brought to.
    std::optional<qint64> runningWidth;
    double now = 0;
    double lanDoiBeRongTheoKhach = std::numeric_limits<double>::lowest();
};

// The settings a link profile leads to: preset, codec, frame rate, bit-rate ceiling and width
// ceiling, and the log lines that explain them. The server stores the fields of the same names and
// retunes or rebuilds the capture when the desired Config differs from the running one.
//
// The width: the preset's for a capture not running yet or a preset the guest has not had; a
// profile that keeps the preset (a view resized, the pointer switched, the steadiness applied
// again) keeps the width the resolution steps chose for the link, within the new ceiling, so that
// it never undoes a step the link called for. Such a profile changes the running width at most
// every `viewerWidthSpacingSeconds`; one asked for sooner is held, not dropped. A new preset (a
// person's choice of quality) is applied at once, its width too.
struct LinkProfilePlan {
    // Ceilings on a path without the relay, for a preset that is neither mobile nor low data.
    static constexpr qint64 directCeiling = 6000000;
    static constexpr qint64 directCeilingHigh = 8000000;
    static constexpr qint64 directCeilingSteady = 12000000;
    // The one rate every viewer's link starts at, within its ceiling: at its session's start, within
    // the ceiling known then, and again at its first profile, which counts as a new preset and gives
    // its path's ceiling (so a relayed guest starts at its preset's 3 Mbit/s, a direct one here). A
    // person's later choice of another preset raises the rate to here too. The link is tried again
    // each time, and the adaptation finds within seconds what the path carries.
    static constexpr qint64 startRate = 4000000;
    // No capture is ever wider, whatever the display and the view.
    static constexpr qint64 widestCapture = 3440;

    QualityPreset preset;
    ScreenEncoderConfig cauHinhMongMuon;
    // The verdict on the link now: its steadiness (`duongDeuDaAp`) and its ceiling.
    LinkVerdict verdict;
    qint64 bitrateCap = 0;
    qint64 linkBitsPerSecond = 0;
    qint64 beRongGoc = 0;
    // Another preset than the guest's last: its width, rate and ladder start afresh, so the
    // resolution steps need not wait.
    bool presetChanged = true;
    // The width the preset gives this display, which only the link makes the capture narrower
    // than.
    qint64 chosenWidth = 0;
    // Set to `now` when the profile changes the running width; absent otherwise.
    std::optional<double> lanDoiBeRongTheoKhach;
    // A width change the spacing held back, to be made once it allows.
    std::optional<qint64> heldWidth;
    // Log lines of the decision, in order.
    QStringList notes;
    // The line logged when the running capture has to follow.
    QString changeNote;

    static LinkProfilePlan make(const LinkProfile& profile, const LinkProfileContext& context,
                                const LinkProfileTimes& times = {});

    // What the running capture needs for the desired Config: a rebuild when its width, frame rate,
    // codec, key-frame interval, cursor embedding or idle rate differ; only a key frame when just
    // the grey scale differs (the frame path applies it live). Bit rate and sound need neither.
    enum class RunningChange { none, greyScaleOnly, rebuild };
    static RunningChange changeFor(const ScreenEncoderConfig& running, const ScreenEncoderConfig& wanted);
};

} // namespace ryn
