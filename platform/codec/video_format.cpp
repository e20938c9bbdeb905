#include "platform/codec/video_format.h"

#include "base/big_endian.h"
#include "platform/codec/compression_types.h"
#include "platform/codec/nal_units.h"

#include <limits>

namespace ryn {

namespace {

// H.264 SPS: header, profile, constraint flags, level.
constexpr qsizetype h264ProfileEnd = 4;
// HEVC SPS: two header bytes, the byte with the sub-layer count, then the general profile, tier
// and level (12 bytes).
constexpr qsizetype hevcLayersAt = 2;
constexpr qsizetype hevcProfileAt = 3;
constexpr qsizetype hevcProfileSize = 12;

bool isUnit(const QByteArray& nal, quint32 codec, int type, qsizetype minimumSize = 1)
{
    return nal.size() >= minimumSize && nal.size() <= std::numeric_limits<quint16>::max()
        && (quint8(nal[0]) & 0x80) == 0 && NalUnits::type(nal, codec) == type;
}

// The payload without its emulation-prevention bytes (the 03 after two zero bytes).
QByteArray unescaped(QByteArrayView nal)
{
    QByteArray out;
    out.reserve(nal.size());
    int zeros = 0;
    for (char c : nal) {
        if (zeros >= 2 && c == 3) {
            zeros = 0;
            continue;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        out.append(c);
    }
    return out;
}

QByteArray avcConfiguration(const QList<QByteArray>& sets)
{
    const QByteArray& sps = sets[0];
    const QByteArray& pps = sets[1];
    QByteArray out;
    BigEndianWriter w(out);
    w.u8(1);
    w.bytes(QByteArrayView(sps).sliced(1, 3)); // profile, constraint flags, level
    w.u8(0xfc | (VideoFormat::nalLengthSize - 1));
    w.u8(0xe0 | 1);
    w.u16(quint16(sps.size()));
    w.bytes(sps);
    w.u8(1);
    w.u16(quint16(pps.size()));
    w.bytes(pps);
    return out;
}

// The record's header fields that are read by decoders come from the SPS: profile, tier, level
// and the temporal layers. Chroma format and bit depths say 4:2:0 at 8 bits, the only kind
// hosts send; decoders take the real values from the SPS itself.
QByteArray hevcConfiguration(const QList<QByteArray>& sets)
{
    const QByteArray sps = unescaped(sets[1]);
    const auto layers = quint8(sps[hevcLayersAt]);
    const int temporalLayers = ((layers >> 1) & 0x07) + 1;
    const int temporalIdNested = layers & 0x01;
    QByteArray out;
    BigEndianWriter w(out);
    w.u8(1);
    w.bytes(QByteArrayView(sps).sliced(hevcProfileAt, hevcProfileSize));
    w.u16(0xf000); // no minimum spatial segmentation
    w.u8(0xfc);    // parallelism unknown
    w.u8(0xfc | 1);
    w.u8(0xf8);
    w.u8(0xf8);
    w.u16(0); // frame rate unspecified
    w.u8(quint8(temporalLayers << 3 | temporalIdNested << 2 | (VideoFormat::nalLengthSize - 1)));
    w.u8(quint8(sets.size()));
    for (const QByteArray& set : sets) {
        w.u8(quint8(0x80 | NalUnits::type(set, VideoCodec::hevc))); // complete array of one type
        w.u16(1);
        w.u16(quint16(set.size()));
        w.bytes(set);
    }
    return out;
}

} // namespace

VideoFormat::VideoFormat(quint32 codec, QList<QByteArray> parameterSets)
    : codec_(codec)
    , parameterSets_(std::move(parameterSets))
{
}

std::optional<VideoFormat> VideoFormat::fromH264ParameterSets(const QByteArray& sps, const QByteArray& pps)
{
    const quint32 codec = VideoCodec::h264;
    if (!isUnit(sps, codec, 7, h264ProfileEnd) || !isUnit(pps, codec, 8))
        return std::nullopt;
    return VideoFormat(codec, {sps, pps});
}

std::optional<VideoFormat> VideoFormat::fromHevcParameterSets(const QByteArray& vps, const QByteArray& sps,
                                                              const QByteArray& pps)
{
    const quint32 codec = VideoCodec::hevc;
    if (!isUnit(vps, codec, 32, 2) || !isUnit(sps, codec, 33, 2) || !isUnit(pps, codec, 34, 2))
        return std::nullopt;
    if (unescaped(sps).size() < hevcProfileAt + hevcProfileSize)
        return std::nullopt;
    return VideoFormat(codec, {vps, sps, pps});
}

QByteArray VideoFormat::decoderConfiguration() const
{
    return codec_ == VideoCodec::hevc ? hevcConfiguration(parameterSets_) : avcConfiguration(parameterSets_);
}

} // namespace ryn
