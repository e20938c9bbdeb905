#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

struct OpusEncoder;

namespace ryn {

// libopus for the sound path: interleaved float frames in, one Opus packet out per call.
class OpusPacketEncoder {
public:
    // Nothing (and `status` set to libopus's error code) when the encoder cannot be made.
    static std::unique_ptr<OpusPacketEncoder> create(int sampleRate, int channels, int* status);
    ~OpusPacketEncoder();

    OpusPacketEncoder(const OpusPacketEncoder&) = delete;
    OpusPacketEncoder& operator=(const OpusPacketEncoder&) = delete;

    void setBitRate(int bitsPerSecond);

    // Encodes `frames` frames (a duration Opus allows: 2.5 to 60 ms) into at most `maxBytes`.
    std::optional<QByteArray> encode(const float* interleaved, int frames, int maxBytes);

private:
    explicit OpusPacketEncoder(::OpusEncoder* encoder) : encoder_(encoder) {}

    ::OpusEncoder* encoder_;
};

} // namespace ryn
