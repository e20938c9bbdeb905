#pragma once

#include "platform/codec/encoder_rate.h"
#include "platform/codec/picture.h"

#include <QByteArray>
#include <QList>
#include <QRect>

#include <memory>
#include <optional>

namespace ryn {

class FrameCostMemory;

struct VideoCodec {
    static constexpr quint32 h264 = fourCC("avc1");
    static constexpr quint32 hevc = fourCC("hvc1");
};

// Outcome of opening a session, submitting a frame or decoding one; logged as its number.
enum class CodecStatus : int {
    ok = 0,
    badPicture = -1,
    sessionInvalid = -2,
    encodeFailed = -3,
    openFailed = -4,
    decodeFailed = -5,
};

// What cannot change without a new session.
struct CompressionSetup {
    int width = 0;
    int height = 0;
    quint32 codec = VideoCodec::h264;
    // The encoders' zero-latency tuning; reference repair exists only in this mode.
    bool lowLatency = true;
    // An x264/x265 preset name; empty takes the codec's real-time default.
    QByteArray speedPreset;
    // Encoder threads; 0 takes the codec's real-time default.
    int threads = 0;
    // Frames kept as references for repair; 0 takes VideoEncoder::repairWindow.
    int referenceWindow = 0;
    // What the frames of this screen cost in the sessions before, where the owner keeps it; none
    // for a session on its own.
    std::shared_ptr<FrameCostMemory> frameCosts = nullptr;
};

// What a running session can be told again.
struct CompressionProperties {
    EncoderRate rate;
    // The longest time between key frames, measured on the pictures' times.
    int keyFrameIntervalSeconds = 4;
    int expectedFrameRate = 30;
    // Attach reference tokens so that a loss can be repaired from an acknowledged frame.
    bool enableLTR = false;

    friend bool operator==(const CompressionProperties&, const CompressionProperties&) = default;
};

struct FrameOptions {
    bool forceKeyFrame = false;
    // Predict from the newest acknowledged reference instead of the frames sent since.
    bool forceLTRRefresh = false;
    QList<qint64> acknowledgedLTRTokens;
    // Where the picture differs from the one submitted before it; absent when that is not known.
    // The encoder then looks only at the blocks these reach, when it predicts from that picture.
    std::optional<QList<QRect>> changedAreas;
};

struct EncodedFrame {
    // The frame's NAL units, each preceded by its 4-byte big-endian length.
    QByteArray data;
    qint64 pts = 0;
    bool keyFrame = false;
    // Present when the frame may later serve as the source of a repair once acknowledged.
    std::optional<qint64> ltrToken;
    // Key frames only: the parameter sets (VPS for HEVC, SPS, PPS) as bare NAL units.
    QList<QByteArray> parameterSets;
    // A repair: predicted from an acknowledged frame, as is every later frame, and from none sent
    // after that one.
    bool refresh = false;
    // Some of the picture is coarser than the encoder's quality: a picture that changed nothing,
    // handed in this many seconds later, sharpens it.
    std::optional<double> sharpenIn;
};

} // namespace ryn
