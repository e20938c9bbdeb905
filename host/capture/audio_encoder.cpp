/*
 * Encodes captured float PCM into fixed-size Opus packets on a serial queue. append converts each
 * buffer to stereo interleaved floats on the caller's thread and queues them. On the queue, drain
 * gathers the floats in dem_ and cuts blocks of packetSamples for encodePacket. start, stop and
 * setOnPacket run synchronously on the same queue, so the encoder, the handler and the backlog
 * change only there. The clock demPTS_ is seeded by the first buffer drained after construction or
 * a stop, then advances packetDuration per packet.
 */
#include "host/capture/audio_encoder.h"

#include "base/stream_log.h"

#include <algorithm>
#include <cstring>

namespace ryn {

AudioEncoder::AudioEncoder() : queue_(QStringLiteral("ryndo.audio.encode")) {}

AudioEncoder::~AudioEncoder() = default;

void AudioEncoder::setOnPacket(PacketHandler handler)
{
    // Capturing by reference is fine because sync waits for the lambda to finish.
    queue_.sync([&] { onPacket_ = std::move(handler); });
}

bool AudioEncoder::start()
{
    // The encoder is stored on the queue, so that it never changes under a packet being encoded.
    return queue_.sync([this] {
        // A repeated start keeps the running encoder and its backlog.
        if (converter_)
            return true;
        int status = 0;
        converter_ = OpusPacketEncoder::create(sampleRate, channels, &status);
        if (!converter_) {
            streamLog(QStringLiteral("âm thanh: máy này không mã hoá được Opus (mã lỗi %1)").arg(status));
            return false;
        }
        converter_->setBitRate(bitRate);
        streamLog(QStringLiteral("âm thanh: bật Opus %1 kbps, 48 kHz, 2 kênh").arg(bitRate / 1000));
        return true;
    });
}

void AudioEncoder::stop()
{
    // Clearing coPTS_ makes the next drained buffer seed a new clock; the partial packet in dem_
    // is dropped.
    queue_.sync([this] {
        converter_.reset();
        dem_.clear();
        coPTS_ = false;
    });
}

void AudioEncoder::append(const AudioSampleBuffer& buffer)
{
    auto samples = interleavedSamples(buffer);
    if (!samples)
        return;
    // Negative times clamp to 0; for example, -5 becomes 0.
    const quint64 pts = quint64(std::max<qint64>(buffer.pts, 0));
    // converter_ is checked when the task runs, so buffers appended while stopped are discarded
    // instead of piling up.
    queue_.async([this, samples = std::move(*samples), pts] {
        if (converter_)
            drain(samples, pts);
    });
}

std::optional<std::vector<float>> AudioEncoder::interleavedSamples(const AudioSampleBuffer& buffer)
{
    const qint64 n = buffer.frames;
    if (!buffer.isFloat || n <= 0 || buffer.channels < 1 || buffer.buffers.isEmpty())
        return std::nullopt;
    // Floats each buffer must hold. Interleaved data needs frames times channels; planar data
    // needs frames per buffer. For example, 1920 interleaved stereo frames need 3840 floats (15360
    // bytes).
    const qint64 bufferFrames = buffer.interleaved ? n * buffer.channels : n;
    for (const QByteArray& data : buffer.buffers)
        if (data.size() < bufferFrames * qsizetype(sizeof(float)))
            return std::nullopt;
    const auto samplesOf = [](const QByteArray& data) { return reinterpret_cast<const float*>(data.constData()); };
    std::vector<float> out(size_t(2 * n));
    if (buffer.interleaved) {
        const float* data = samplesOf(buffer.buffers[0]);
        const qint64 c = buffer.channels;
        // With one channel, index 0 is read for both sides, so mono is doubled. With 6 channels,
        // frame i reads data[6i] and data[6i+1].
        const qint64 right = c > 1 ? 1 : 0;
        for (qint64 i = 0; i < n; ++i) {
            out[size_t(2 * i)] = data[i * c];
            out[size_t(2 * i + 1)] = data[i * c + right];
        }
    } else {
        const float* left = samplesOf(buffer.buffers[0]);
        // Planar mono reuses the first buffer for the right side.
        const float* right = samplesOf(buffer.buffers.size() > 1 ? buffer.buffers[1] : buffer.buffers[0]);
        for (qint64 i = 0; i < n; ++i) {
            out[size_t(2 * i)] = left[i];
            out[size_t(2 * i + 1)] = right[i];
        }
    }
    return out;
}

void AudioEncoder::drain(const std::vector<float>& samples, quint64 pts)
{
    if (!coPTS_) {
        demPTS_ = pts;
        coPTS_ = true;
    }
    dem_.insert(dem_.end(), samples.begin(), samples.end());
    // taken counts the floats consumed; dem_ is erased once after the loop rather than once per
    // packet.
    size_t taken = 0;
    // For example, 2000 floats then 2000 more make 4000. One packet of 3840 leaves 160 floats (80
    // frames).
    while (dem_.size() - taken >= size_t(packetSamples)) {
        const quint64 t = demPTS_;
        demPTS_ = t + packetDuration;
        // A packet that fails to encode is skipped; the clock still moves on.
        const auto packet = encodePacket(dem_.data() + taken);
        taken += packetSamples;
        if (packet && onPacket_)
            onPacket_(*packet, t);
        // Returning here skips the erase, since dem_ is already empty and taken would exceed its
        // size.
        if (!converter_)
            return; // the handler stopped the encoder, which emptied the samples
    }
    // Floats short of a packet stay at the front for the next buffer.
    dem_.erase(dem_.begin(), dem_.begin() + qsizetype(taken));
}

std::optional<QByteArray> AudioEncoder::encodePacket(const float* samples)
{
    if (!converter_)
        return std::nullopt;
    // Copies exactly packetSamples floats, which is the size of boGiao_, one packet's worth.
    std::memcpy(boGiao_.data(), samples, sizeof boGiao_);
    return converter_->encode(boGiao_.data(), packetFrames, maxPacketBytes);
}

} // namespace ryn
