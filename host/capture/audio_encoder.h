#pragma once

#include "base/serial_queue.h"
#include "host/capture/audio_sample_buffer.h"
#include "platform/audio/opus_packet_encoder.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ryn {

// Turns captured system sound into 64 kbit/s Opus packets of exactly 40 ms (1920 stereo frames
// at 48 kHz), each with its presentation time in microseconds. The packet clock starts from the
// first buffer after a start and then advances 40000 µs per packet, whatever later buffers say.
class AudioEncoder {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;
    static constexpr int packetFrames = 1920;
    static constexpr int packetSamples = packetFrames * channels;
    static constexpr quint64 packetDuration = 40000;
    static constexpr int bitRate = 64000;
    static constexpr int maxPacketBytes = 4096;

    using PacketHandler = std::function<void(const QByteArray& packet, quint64 pts)>;

    AudioEncoder();
    ~AudioEncoder();

    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // Called on the encoder's queue, once per packet, in time order.
    void setOnPacket(PacketHandler handler);

    // Creates the Opus encoder when there is none; true when one exists afterwards.
    bool start();
    // Drops the Opus encoder and the samples short of a packet; runs on the encoder's queue and
    // returns when done.
    void stop();
    // Returns at once; the samples are encoded on the encoder's queue, or dropped while stopped.
    void append(const AudioSampleBuffer& buffer);

    // Stereo interleaved floats: mono doubled, channels past the second ignored; nothing for a
    // buffer that is not float PCM or lacks its data.
    static std::optional<std::vector<float>> interleavedSamples(const AudioSampleBuffer& buffer);

    const SerialQueue& queue() const { return queue_; }

private:
    void drain(const std::vector<float>& samples, quint64 pts);
    std::optional<QByteArray> encodePacket(const float* samples);

    // Everything below is used on `queue_` only.
    PacketHandler onPacket_;
    std::unique_ptr<OpusPacketEncoder> converter_;
    std::vector<float> dem_;
    std::array<float, packetSamples> boGiao_{};
    quint64 demPTS_ = 0;
    bool coPTS_ = false;
    SerialQueue queue_;
};

} // namespace ryn
