/*
 * Turns the host's `parameters` and `frame` payloads into a stored format and ready-to-decode
 * samples. handleParameters splits the start-coded NAL units, sorts them by header type, keeps the
 * SPS and PPS across messages, and rebuilds the format from them. handleFrame needs that format:
 * it reads an 8-byte big-endian capture time, rewrites the rest as length-prefixed NAL units and
 * records the arrival in the jitter. clear drops the sets and the format, so frames are dropped
 * until new parameters arrive.
 */
#include "viewer/client/video_reception.h"

#include "base/big_endian.h"
#include "platform/codec/nal_units.h"

namespace ryn {

namespace {

// The first byte's type as HEVC reads it, then as H.264 reads it.
int hevcType(quint8 first) { return (first >> 1) & 0x3f; }
int h264Type(quint8 first) { return first & 0x1f; }

// The stored copy is replaced only when the bytes differ.
void keep(std::optional<QByteArray>& slot, QByteArrayView nal)
{
    if (!slot || *slot != nal)
        slot = nal.toByteArray();
}

} // namespace

bool VideoReception::handleParameters(QByteArrayView payload)
{
    QByteArray vps;
    NalUnits::forEachStartCoded(payload, [&](QByteArrayView nal) {
        if (nal.isEmpty())
            return;
        const auto first = quint8(nal[0]);
        // HEVC types are tried first. An H.264 SPS byte 0x67 reads as HEVC type 51, which matches
        // nothing, and then as H.264 type 7. An HEVC VPS byte 0x40 reads as type 32.
        if (hevcType(first) == 32)
            vps = nal.toByteArray();
        else if (hevcType(first) == 33)
            keep(sps_, nal);
        else if (hevcType(first) == 34)
            keep(pps_, nal);
        else if (h264Type(first) == 7)
            keep(sps_, nal);
        else if (h264Type(first) == 8)
            keep(pps_, nal);
    });
    // The VPS is never stored. An HEVC format is built only when this message carries a VPS;
    // otherwise the stored sets are tried as H.264.
    auto format = buildFormat(vps);
    // An unchanged format returns false, so repeated parameter messages report no change.
    if (!format || format == formatDescription_)
        return false;
    formatDescription_ = std::move(format);
    return true;
}

std::optional<VideoFormat> VideoReception::buildFormat(const QByteArray& vps) const
{
    if (!sps_ || !pps_)
        return std::nullopt;
    if (!vps.isEmpty())
        return VideoFormat::fromHevcParameterSets(vps, *sps_, *pps_);
    return VideoFormat::fromH264ParameterSets(*sps_, *pps_);
}

std::optional<VideoSample> VideoReception::handleFrame(QByteArrayView payload, double now)
{
    constexpr qsizetype timeSize = 8;
    if (payload.size() <= timeSize || !formatDescription_)
        return std::nullopt;
    // The time is stored before the body is checked, so a frame whose body holds no NAL unit still
    // advances it.
    ptsMoiNhat_ = *BigEndianReader(payload).u64();
    QByteArray accessUnit = NalUnits::toLengthPrefixed(payload.sliced(timeSize));
    if (accessUnit.isEmpty())
        return std::nullopt;
    // Only frames that become samples count toward the jitter.
    jitter_.frameArrived(now);
    // Microseconds become seconds: 2500000 gives 2.5.
    return VideoSample{*formatDescription_, std::move(accessUnit), now, double(ptsMoiNhat_) / 1e6};
}

void VideoReception::clear()
{
    sps_.reset();
    pps_.reset();
    formatDescription_.reset();
}

} // namespace ryn
