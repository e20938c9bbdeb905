/*
 * Turns a viewer's link profile and the server's current state into a LinkProfilePlan: preset,
 * codec, bit-rate ceiling and rate, frame rate, width ceiling and desired width, plus log notes
 * that explain each choice. make works in a fixed order. It builds the preset and config from the
 * profile, then takes the link verdict, then sets the ceiling and rate, the frame rate, the width
 * ceiling, and the width with its spacing, and last the codec and change notes. changeFor then
 * compares the desired config with the running one and picks a rebuild, a grey-scale-only change
 * or nothing.
 */
#include "host/server/adaptation/link_profile_plan.h"

#include "base/stream_log.h"
#include "base/whole_part.h"

#include <algorithm>

namespace ryn {

namespace {

// Gives the literal words that the change note logs for a flag.
const char* yesNo(bool value)
{
    return value ? "true" : "false";
}

// The widest capture the profile allows: the display's width, or the view's when known (never
// below the preset's); at most the widest capture. Only mode "high" goes beyond the preset.
qint64 widthCeiling(const LinkProfile& profile, const LinkProfileContext& context, qint64 presetWidth,
                    QStringList& notes)
{
    // Trace for mode high, view 2400, display 2560 and preset 1920: max(2400,1920)=2400, the
    // display caps it at 2400, it is under 3440, so 2400. A view of 800 gives max(800,1920)=1920,
    // which is not above the preset, so the result is the preset's 1920.
    qint64 candidate = context.displayWidth;
    // A view width below 1 counts as unknown and leaves the display width as the candidate.
    if (profile.beRongXem >= 1)
        candidate = std::min(std::max(profile.beRongXem, presetWidth), context.displayWidth);
    candidate = std::min(candidate, LinkProfilePlan::widestCapture);
    // Any mode other than "high", and any candidate at or below the preset, returns the preset
    // width. So the ceiling is never below the preset's width, even on a display narrower than the
    // preset.
    if (profile.mode != QLatin1String("high") || candidate <= presetWidth)
        return presetWidth;
    notes << QStringLiteral("trần phân giải: %1 → %2 px (màn thật %3 px · chỗ xem %4 px)")
                 .arg(presetWidth)
                 .arg(candidate)
                 .arg(context.displayWidth)
                 .arg(profile.beRongXem);
    return candidate;
}

} // namespace

LinkProfilePlan LinkProfilePlan::make(const LinkProfile& profile, const LinkProfileContext& context,
                                      const LinkProfileTimes& times)
{
    LinkProfilePlan plan;
    const bool mobile = QualityPreset::mobile(profile);
    const bool lowData = QualityPreset::lowData(profile);
    // Only a preset that is neither mobile nor low data can get the direct-path ceilings or 60
    // fps.
    const bool fullPreset = !mobile && !lowData;
    const bool high = profile.mode == QLatin1String("high");
    plan.preset = QualityPreset::forProfile(profile);
    const qint64 presetRate = plan.preset.config.rate.linkBitsPerSecond;
    const qint64 presetWidth = plan.preset.config.width;

    ScreenEncoderConfig config = plan.preset.config;
    config.codec = QualityPreset::codecFor(profile);
    config.embedCursor = !profile.localCursor;
    config.captureAudio = profile.audio;

    // The verdict's steady flag drives the frame rate and its wideCeiling flag drives the direct
    // ceiling; duongDeuDaAp is passed along with the figures.
    plan.verdict = LinkVerdict::judge(context.link, context.duongDeuDaAp);
    const bool steady = plan.verdict.steady;
    // An absent appliedPreset compares unequal to every kind, so a guest's first profile always
    // counts as a changed preset.
    plan.presetChanged = context.appliedPreset != plan.preset.kind;

    qint64 ceiling = presetRate;
    // Trace for a relayed guest going from mobile at 1.5 Mbit/s to high: the ceiling is 8 Mbit/s
    // and the rate is max(1.5M, min(8M,4M)) = 4 Mbit/s. Sending high again keeps 1.5 Mbit/s.
    qint64 rate = context.linkBitsPerSecond;
    if (context.direct && fullPreset)
        ceiling = plan.verdict.wideCeiling                          ? directCeilingSteady
                  : plan.preset.kind == QualityPreset::Kind::high ? directCeilingHigh
                                                                  : directCeiling;
    // A new preset, the guest's first too, starts the rate afresh; the same one applied again keeps
    // the rate the link was found to carry.
    if (plan.presetChanged)
        rate = std::max(rate, std::min(ceiling, startRate));
    // This note appears only when a direct-path ceiling replaced the preset's rate. Both figures
    // are shown in kbps, by whole division by 1000.
    if (ceiling != presetRate)
        plan.notes << QStringLiteral("đường đi thẳng — nới trần %1 → %2 kbps").arg(presetRate / 1000).arg(ceiling / 1000);

    // 60 fps needs all three: a full preset, a steady verdict, and either mode "high" or mode
    // "auto" on a direct path. Any other mode text stays at the preset's rate.
    if (fullPreset && steady && (high || (context.direct && profile.mode == QLatin1String("auto")))) {
        config.fps = 60;
        config.idleFps = 15;
        plan.notes << QStringLiteral("nhịp hình 30 → 60 fps (%1 · mức %2)")
                          .arg(context.direct ? QStringLiteral("đường thẳng") : QStringLiteral("qua máy chủ"),
                               profile.mode);
    }
    plan.bitrateCap = ceiling;
    // The rate is clamped after the raise, so a kept rate above a lower ceiling falls to that
    // ceiling.
    plan.linkBitsPerSecond = std::min(rate, ceiling);

    // chosenWidth is the preset width cut to the display, whatever the view; only beRongGoc looks
    // at the view and mode.
    plan.beRongGoc = widthCeiling(profile, context, presetWidth, plan.notes);
    plan.chosenWidth = std::min(presetWidth, context.displayWidth);
    config.width = presetWidth;
    // Trace: running 2560 with ceiling 2000 gives 2000. The else branch can only act when the
    // preset changed, because it too needs a running width.
    if (context.runningWidth && !plan.presetChanged)
        config.width = std::min(*context.runningWidth, plan.beRongGoc);
    // A width the resolution steps already reached above the preset stays while the ceiling allows it.
    else if (plan.beRongGoc > presetWidth && context.runningWidth && *context.runningWidth > presetWidth
             && *context.runningWidth <= plan.beRongGoc)
        config.width = *context.runningWidth;

    if (context.runningWidth && config.width != *context.runningWidth) {
        // With the default lowest stamp, since is huge, so the first width change always passes.
        // Trace: now 1000, last change 990.4, so 9.6 s < 15 and the change is held, logged as 9.
        const double since = context.now - context.lanDoiBeRongTheoKhach;
        if (plan.presetChanged || since >= times.viewerWidthSpacingSeconds) {
            plan.lanDoiBeRongTheoKhach = context.now;
        } else {
            plan.notes << QStringLiteral("khách xin đổi bề rộng %1 → %2 px nhưng mới đổi %3s trước — giữ nguyên cho luồng "
                                         "khỏi đứt")
                              .arg(*context.runningWidth)
                              .arg(config.width)
                              .arg(wholePart(since));
            // The wanted width moves to heldWidth and the config goes back to the running width.
            // cauHinhMongMuon, set below, therefore asks for no width rebuild.
            plan.heldWidth = config.width;
            config.width = *context.runningWidth;
        }
    }
    // Stored after the hold, so it carries the width that will actually run.
    plan.cauHinhMongMuon = config;

    const bool hevc = config.codec == VideoCodec::hevc;
    // The parenthetical is added only when the viewer decodes HEVC but codecFor still chose H.264.
    plan.notes << QStringLiteral("mã hoá: %1%2 · %3%4")
                      .arg(hevc ? QStringLiteral("HEVC") : QStringLiteral("H.264"),
                           profile.audio ? QStringLiteral(" + Opus") : QString(), plan.preset.label.in(L10n::Lang::vi),
                           profile.hevc && !hevc
                               ? QStringLiteral(" (khách giải mã được HEVC, nhưng đường rộng ⇒ chọn H.264 cho mượt)")
                               : QString());
    // The mode is the viewer's own text: quoted, so that it cannot break the log line.
    plan.changeNote = QStringLiteral("máy khách báo đường truyền: cell=%1 lowdata=%2 mode=%3 con trỏ=%4 → %5")
                          .arg(QLatin1String(yesNo(profile.cell)), QLatin1String(yesNo(profile.constrained)),
                               quotedForLog(profile.mode),
                               profile.localCursor ? QStringLiteral("máy khách tự vẽ") : QStringLiteral("nhúng vào hình"),
                               plan.preset.label.in(L10n::Lang::vi));
    return plan;
}

LinkProfilePlan::RunningChange LinkProfilePlan::changeFor(const ScreenEncoderConfig& running,
                                                          const ScreenEncoderConfig& wanted)
{
    // Bit rate and captureAudio are not compared, so they never cause a change here. Grey scale is
    // checked only once every rebuild field matches.
    if (running.width != wanted.width || running.fps != wanted.fps || running.codec != wanted.codec
        || running.keyframeIntervalSeconds != wanted.keyframeIntervalSeconds
        || running.embedCursor != wanted.embedCursor || running.idleFps != wanted.idleFps)
        return RunningChange::rebuild;
    return running.grayscale != wanted.grayscale ? RunningChange::greyScaleOnly : RunningChange::none;
}

} // namespace ryn
