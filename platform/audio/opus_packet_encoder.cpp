/*
 * Wraps a libopus encoder set up for general audio. `create` owns the encoder only after libopus
 * reports success, and the destructor frees it. `encode` writes one packet into a buffer of the
 * given size, then cuts the buffer down to the bytes actually used.
 */
#include "platform/audio/opus_packet_encoder.h"

#include <opus.h>

namespace ryn {

std::unique_ptr<OpusPacketEncoder> OpusPacketEncoder::create(int sampleRate, int channels, int* status)
{
    ::OpusEncoder* encoder = opus_encoder_create(opus_int32(sampleRate), channels, OPUS_APPLICATION_AUDIO, status);
    // On failure the partial encoder is released and no wrapper is made, and the caller reads the
    // code from `status`.
    if (!encoder || *status != OPUS_OK) {
        opus_encoder_destroy(encoder);
        return nullptr;
    }
    return std::unique_ptr<OpusPacketEncoder>(new OpusPacketEncoder(encoder));
}

OpusPacketEncoder::~OpusPacketEncoder() { opus_encoder_destroy(encoder_); }

void OpusPacketEncoder::setBitRate(int bitsPerSecond)
{
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(opus_int32(bitsPerSecond)));
}

std::optional<QByteArray> OpusPacketEncoder::encode(const float* interleaved, int frames, int maxBytes)
{
    // The buffer is left uninitialized because libopus writes at most `maxBytes` into it.
    QByteArray packet(maxBytes, Qt::Uninitialized);
    const opus_int32 bytes = opus_encode_float(encoder_, interleaved, frames,
                                               reinterpret_cast<unsigned char*>(packet.data()), opus_int32(maxBytes));
    // libopus returns a negative error code on failure; a result of zero bytes is treated as a
    // failure too.
    if (bytes < 1)
        return std::nullopt;
    packet.truncate(bytes);
    return packet;
}

} // namespace ryn
