/*
 * Tests AudioEncoder by feeding it generated sine buffers and collecting what its handler reports.
 * tone builds interleaved or planar float buffers with each channel phase-shifted, and decode uses
 * libopus directly to measure a packet's length. Each test gets a fresh, started encoder. settle
 * waits on the encoder's queue so that all appended work is done before the packets are checked.
 */
#include "host/capture/audio_encoder.h"

#include <QTest>

#include <opus.h>

#include <cmath>

using ryn::AudioEncoder;
using ryn::AudioSampleBuffer;

namespace {

struct Packet {
    QByteArray data;
    quint64 pts;
};

// A tone, `channels` interleaved (or one buffer per channel); channel c is shifted by c radians.
AudioSampleBuffer tone(qint64 pts, qint64 frames, int channels = 2, bool interleaved = true, qint64 offset = 0)
{
    AudioSampleBuffer buffer;
    buffer.pts = pts;
    buffer.frames = frames;
    buffer.channels = channels;
    buffer.interleaved = interleaved;
    const int planes = interleaved ? 1 : channels;
    const qint64 perPlane = interleaved ? frames * channels : frames;
    for (int p = 0; p < planes; ++p) {
        QByteArray data(perPlane * qsizetype(sizeof(float)), Qt::Uninitialized);
        auto* samples = reinterpret_cast<float*>(data.data());
        for (qint64 i = 0; i < perPlane; ++i) {
            // The phase follows the frame index plus offset, so an offset continues a tone across
            // buffers and planar and interleaved tones carry the same samples.
            const qint64 frame = interleaved ? i / channels : i;
            const int channel = interleaved ? int(i % channels) : p;
            samples[i] = 0.3f * float(std::sin(double(frame + offset) * 0.05 + channel));
        }
        buffer.buffers.append(data);
    }
    return buffer;
}

// Decodes one packet with libopus: interleaved stereo floats.
std::vector<float> decode(const QByteArray& packet)
{
    int error = 0;
    // A new decoder for each packet, so no decoder state carries over between packets.
    OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
    // Room for 5760 frames, the longest Opus packet at 48 kHz (120 ms).
    std::vector<float> pcm(2 * 5760);
    const int frames = opus_decode_float(decoder, reinterpret_cast<const unsigned char*>(packet.constData()),
                                         opus_int32(packet.size()), pcm.data(), 5760, 0);
    opus_decoder_destroy(decoder);
    // A negative result, meaning a decode error, gives an empty vector, which then fails the size
    // checks.
    pcm.resize(size_t(std::max(frames, 0)) * 2);
    return pcm;
}

} // namespace

class AudioEncoderTest : public QObject {
    Q_OBJECT

    QList<Packet> packets;
    std::unique_ptr<AudioEncoder> encoder;

    // Waits for the work appended so far.
    void settle() { encoder->queue().sync([] {}); }

private slots:
    void init()
    {
        packets.clear();
        encoder = std::make_unique<AudioEncoder>();
        // The handler runs on the encoder's queue; the tests read packets only after settle.
        encoder->setOnPacket([this](const QByteArray& data, quint64 pts) { packets.append({data, pts}); });
        QVERIFY(encoder->start());
    }

    void cleanup() { encoder.reset(); }

    // 1000 frames make no packet; 1000 more make one stamped with the first buffer's time and
    // leave 80 frames, so 1840 more complete exactly one further packet.
    void packetClockStartsAtTheFirstBuffer()
    {
        // 1000 stereo frames are 2000 floats, short of the 3840 a packet needs; this buffer's time
        // seeds the clock.
        encoder->append(tone(2500000, 1000));
        settle();
        QVERIFY(packets.isEmpty());
        // This buffer's time is ignored. 4000 floats make one packet, stamped 2500000, and leave
        // 160 floats (80 frames).
        encoder->append(tone(9999999, 1000, 2, true, 1000));
        settle();
        QCOMPARE(packets.size(), 1);
        QCOMPARE(packets[0].pts, quint64(2500000));
        // 80 + 1839 = 1919 frames, one frame short of a packet.
        encoder->append(tone(0, 1839, 2, true, 2000));
        settle();
        QCOMPARE(packets.size(), 1);
        // This makes 1920 frames, so a second packet is stamped 2500000 + 40000.
        encoder->append(tone(0, 1, 2, true, 3839));
        settle();
        QCOMPARE(packets.size(), 2);
        QCOMPARE(packets[1].pts, quint64(2540000));
    }

    // Every packet decodes with libopus to exactly 40 ms, 40000 µs after the one before.
    void packetsDecodeToFortyMilliseconds()
    {
        // 3840 interleaved frames make 2 packets, and 9600 planar frames make 5 more. All 7 are
        // stamped from the first buffer's 1000, 40000 apart.
        encoder->append(tone(1000, 3840));
        encoder->append(tone(5000, 5 * 1920, 2, false, 3840));
        settle();
        QCOMPARE(packets.size(), 7);
        for (int i = 0; i < packets.size(); ++i) {
            QCOMPARE(packets[i].pts, quint64(1000 + 40000 * i));
            QVERIFY(packets[i].data.size() >= 1 && packets[i].data.size() <= AudioEncoder::maxPacketBytes);
            QCOMPARE(decode(packets[i].data).size(), size_t(2 * AudioEncoder::packetFrames));
        }
    }

    void monoIsDoubled()
    {
        // A mono buffer of 1920 frames gives 3840 floats with equal left and right pairs.
        const auto samples = AudioEncoder::interleavedSamples(tone(0, 1920, 1));
        QVERIFY(samples);
        QCOMPARE(samples->size(), size_t(3840));
        for (size_t i = 0; i < samples->size(); i += 2)
            QCOMPARE((*samples)[i], (*samples)[i + 1]);
        encoder->append(tone(0, 1920, 1));
        settle();
        QCOMPARE(packets.size(), 1);
        const auto pcm = decode(packets[0].data);
        // The check starts at float 960 (frame 480) and allows a 0.02 difference, since Opus is
        // lossy.
        for (size_t i = 960; i < pcm.size(); i += 2)
            QVERIFY(std::abs(pcm[i] - pcm[i + 1]) < 0.02f);
    }

    void extraChannelsAreIgnored()
    {
        // 4 frames of 6 channels; only channels 0 and 1 of each frame must appear in the output.
        const AudioSampleBuffer buffer = tone(0, 4, 6);
        const auto samples = AudioEncoder::interleavedSamples(buffer);
        QVERIFY(samples);
        const auto* source = reinterpret_cast<const float*>(buffer.buffers[0].constData());
        for (int i = 0; i < 4; ++i) {
            QCOMPARE((*samples)[size_t(2 * i)], source[6 * i]);
            QCOMPARE((*samples)[size_t(2 * i + 1)], source[6 * i + 1]);
        }
    }

    void unusableBuffersGiveNothing_data()
    {
        QTest::addColumn<AudioSampleBuffer>("buffer");
        AudioSampleBuffer integer = tone(0, 1920);
        integer.isFloat = false;
        AudioSampleBuffer empty = tone(0, 1920);
        empty.frames = 0;
        AudioSampleBuffer noData = tone(0, 1920);
        noData.buffers.clear();
        AudioSampleBuffer shortData = tone(0, 1920);
        // 1921 stereo frames need 3842 floats, but the data holds 3840.
        shortData.frames = 1921;
        QTest::newRow("integer PCM") << integer;
        QTest::newRow("no frames") << empty;
        QTest::newRow("no data") << noData;
        QTest::newRow("data shorter than its frames") << shortData;
    }

    void unusableBuffersGiveNothing()
    {
        QFETCH(AudioSampleBuffer, buffer);
        QVERIFY(!AudioEncoder::interleavedSamples(buffer));
        // append drops the buffer as well, so nothing reaches the handler.
        encoder->append(buffer);
        settle();
        QVERIFY(packets.isEmpty());
    }

    // A stop drops the part-filled packet; after a start the clock comes from the next buffer.
    void stopAndStartReseedTheClock()
    {
        // 2020 frames make one packet stamped 1000000 and leave 100 frames.
        encoder->append(tone(1000000, 1920 + 100));
        settle();
        QCOMPARE(packets.size(), 1);
        // stop drops the 100 leftover frames and the clock; the buffer appended while stopped is
        // discarded.
        encoder->stop();
        encoder->append(tone(1100000, 1920));
        settle();
        QCOMPARE(packets.size(), 1);
        QVERIFY(encoder->start());
        // Exactly one packet, stamped 7000000 from the new seed rather than continuing at 1040000.
        encoder->append(tone(7000000, 1920));
        settle();
        QCOMPARE(packets.size(), 2);
        QCOMPARE(packets[1].pts, quint64(7000000));
    }

    void negativeTimeCountsAsZero()
    {
        // The -5 µs time is clamped, so the packet is stamped 0.
        encoder->append(tone(-5, 1920));
        settle();
        QCOMPARE(packets.size(), 1);
        QCOMPARE(packets[0].pts, quint64(0));
    }
};

QTEST_GUILESS_MAIN(AudioEncoderTest)
#include "audio_encoder_test.moc"
