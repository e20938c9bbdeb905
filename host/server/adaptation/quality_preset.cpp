#include "host/server/adaptation/quality_preset.h"

namespace ryn {

namespace {

QualityPreset preset(QualityPreset::Kind kind, qint64 width, qint64 fps, qint64 bitrate, qint64 keyframeInterval,
                     bool grayscale, qint64 idleFps, const char* label)
{
    QualityPreset made;
    made.kind = kind;
    made.config.width = width;
    made.config.fps = fps;
    made.config.bitrate = bitrate;
    made.config.keyframeIntervalSeconds = keyframeInterval;
    made.config.grayscale = grayscale;
    made.config.idleFps = idleFps;
    made.label = QString::fromUtf8(label);
    return made;
}

} // namespace

QualityPreset QualityPreset::of(Kind kind)
{
    switch (kind) {
    case Kind::high:
        return preset(kind, 1920, 30, 8000000, 4, false, 15, "nét nhất · 1920px 30fps");
    case Kind::mobile:
        return preset(kind, 1280, 15, 1500000, 6, true, 5, "di động · trắng đen · 1280px 15fps");
    case Kind::lowData:
        return preset(kind, 1024, 10, 700000, 8, true, 5, "dữ liệu thấp · trắng đen · 1024px 10fps");
    case Kind::balanced:
        break;
    }
    return preset(Kind::balanced, 1920, 30, 3000000, 4, false, 15, "cân bằng · 1920px 30fps");
}

bool QualityPreset::mobile(const LinkProfile& profile)
{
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
    return profile.mode == QLatin1String("saver") && profile.hevc ? VideoCodec::hevc : VideoCodec::h264;
}

} // namespace ryn
