#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace ryn {

// What a decoder must know before the first access unit of a stream: the codec and its parameter
// sets. Access units of a format carry their NAL units behind 4-byte big-endian lengths.
class VideoFormat {
public:
    static constexpr int nalLengthSize = 4;

    // Nothing unless each set is a non-empty NAL unit of its kind, short enough for the decoder
    // configuration record, and the SPS holds the profile and level.
    static std::optional<VideoFormat> fromH264ParameterSets(const QByteArray& sps, const QByteArray& pps);
    static std::optional<VideoFormat> fromHevcParameterSets(const QByteArray& vps, const QByteArray& sps,
                                                            const QByteArray& pps);

    // The decoder configuration record ("avcC" or "hvcC") that tells a decoder the parameter sets
    // and the length size of the access units.
    QByteArray decoderConfiguration() const;

    quint32 codec() const { return codec_; }
    // Bare NAL units: SPS and PPS for H.264, VPS, SPS and PPS for HEVC.
    const QList<QByteArray>& parameterSets() const { return parameterSets_; }

    friend bool operator==(const VideoFormat&, const VideoFormat&) = default;

private:
    VideoFormat(quint32 codec, QList<QByteArray> parameterSets);

    quint32 codec_ = 0;
    QList<QByteArray> parameterSets_;
};

} // namespace ryn
