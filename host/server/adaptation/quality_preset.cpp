/*
 * Builds each preset's encoder settings and label, and maps a viewer's link profile to a preset
 * and a codec. forProfile() checks mode "high" first, then low data, then mobile. So a constrained
 * profile outside "high" gets low data even when it would also count as mobile.
 */
#include "host/server/adaptation/quality_preset.h"

namespace ryn {

namespace {

// Starts from a default ScreenEncoderConfig and sets only width, frame rate, rate, key-frame
// interval, grey scale and idle rate. The label is built from the given key string.
QualityPreset preset(QualityPreset::Kind kind, qint64 width, qint64 fps, qint64 linkBitsPerSecond, qint64 keyframeInterval,
                     bool grayscale, qint64 idleFps, const char* labelKey)
{
    QualityPreset made;
    made.kind = kind;
    made.config.width = width;
    made.config.fps = fps;
    made.config.rate = EncoderRate::of(linkBitsPerSecond);
    made.config.keyframeIntervalSeconds = keyframeInterval;
    made.config.grayscale = grayscale;
    made.config.idleFps = idleFps;
    made.label = UserText(QString::fromLatin1(labelKey));
    return made;
}

} // namespace

QualityPreset QualityPreset::of(Kind kind)
{
    switch (kind) {
    case Kind::high:
        return preset(kind, 1920, 30, 8000000, 4, false, 15, "quality.preset.high");
    case Kind::mobile:
        return preset(kind, 1280, 15, 1500000, 6, true, 5, "quality.preset.mobile");
    case Kind::lowData:
        return preset(kind, 1024, 10, 700000, 8, true, 5, "quality.preset.lowData");
    case Kind::balanced:
        // balanced leaves the switch, so the return after it covers balanced and any value outside
        // the enum alike.
        break;
    }
    return preset(Kind::balanced, 1920, 30, 3000000, 4, false, 15, "quality.preset.balanced");
}

bool QualityPreset::mobile(const LinkProfile& profile)
{
    // Mode "auto" counts as mobile only with cell set, and mode "high" never counts.
    return profile.mode == QLatin1String("saver") || (profile.mode == QLatin1String("auto") && profile.cell);
}

bool QualityPreset::lowData(const LinkProfile& profile)
{
    return profile.constrained && profile.mode != QLatin1String("high");
}

QualityPreset QualityPreset::forProfile(const LinkProfile& profile)
{
    if (profile.mode == QLatin1String("high"))
        return of(Kind::high);
    if (lowData(profile))
        return of(Kind::lowData);
    if (mobile(profile))
        return of(Kind::mobile);
    return of(Kind::balanced);
}

quint32 QualityPreset::codecFor(const LinkProfile& profile)
{
    // HEVC needs both mode "saver" and hevc. A saver viewer without HEVC, or any other mode, gets
    // H.264.
    return profile.mode == QLatin1String("saver") && profile.hevc ? VideoCodec::hevc : VideoCodec::h264;
}

} // namespace ryn
