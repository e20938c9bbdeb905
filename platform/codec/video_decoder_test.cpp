/*
 * Tests VideoDecoder end to end on EncodedStream frames, whose index is read back from the decoded
 * picture, so each picture can be matched to its frame. The cases cover both input forms for both
 * codecs: length-prefixed units with a VideoFormat, and start-code units with in-band parameter
 * sets. They also cover recovery after flush, damaged units that fail without disturbing later
 * frames, and parameter sets libavcodec cannot read.
 */
#include "platform/codec/video_decoder.h"

#include "platform/codec/nal_units.h"
#include "platform/codec/testing/encoded_stream.h"
#include "platform/codec/testing/psnr.h"
#include "platform/codec/testing/synthetic_pictures.h"

#include <QRandomGenerator>
#include <QTest>

using namespace ryn;
using testing::EncodedStream;

namespace {

// At 320 wide, pictureNumber reads 8-sample squares, so all 16 fit in the first 128 columns.
constexpr int width = 320;
constexpr int height = 240;

FrameOptions keyFrameIf(bool key)
{
    FrameOptions options;
    options.forceKeyFrame = key;
    return options;
}

} // namespace

class VideoDecoderTest : public QObject {
    Q_OBJECT

private slots:
    void decodes_data()
    {
        QTest::addColumn<quint32>("codec");
        QTest::addColumn<bool>("lengthPrefixed");
        QTest::newRow("h264, start codes") << VideoCodec::h264 << false;
        QTest::newRow("h264, format and lengths") << VideoCodec::h264 << true;
        QTest::newRow("hevc, start codes") << VideoCodec::hevc << false;
        QTest::newRow("hevc, format and lengths") << VideoCodec::hevc << true;
    }

    // Each access unit gives its picture at once, the right one, with the stream's colour.
    void decodes()
    {
        QFETCH(quint32, codec);
        QFETCH(bool, lengthPrefixed);
        EncodedStream stream(codec, width, height);
        QVERIFY(stream.isOpen());
        // Created at the first frame, because the length-prefixed form needs that frame's
        // parameter sets to build its format.
        std::unique_ptr<VideoDecoder> decoder;
        for (int i = 0; i < 8; ++i) {
            // Frame 5 is a forced key frame among predicted ones, so the keyFrame flag is checked
            // both ways.
            const auto frame = stream.encode(i, keyFrameIf(i == 5));
            QVERIFY(frame);
            QByteArray unit;
            if (lengthPrefixed) {
                if (!decoder)
                    decoder = std::make_unique<VideoDecoder>(*testing::formatOf(frame->parameterSets));
                unit = frame->data;
            } else {
                if (!decoder)
                    decoder = std::make_unique<VideoDecoder>(codec);
                // Every unit carries the parameter sets, converted to start codes, ahead of its
                // slices, since a decoder without a format has no other source for them.
                unit = NalUnits::withStartCodes(frame->parameterSets) + NalUnits::toStartCodes(frame->data);
            }
            QVERIFY(decoder->isOpen());
            // Starting from a value a successful decode never leaves means the ok below must have
            // been written by this call.
            CodecStatus status = CodecStatus::openFailed;
            const auto picture = decoder->decode(unit, &status);
            QCOMPARE(status, CodecStatus::ok);
            QVERIFY(picture);
            // The picture's own number must equal i, so a decoder that delayed or reordered
            // pictures fails here.
            QCOMPARE(testing::pictureNumber(*picture), std::optional(i));
            QCOMPARE(picture->keyFrame, frame->keyFrame);
            QVERIFY(picture->fullRange);
            QCOMPARE(picture->matrix, PictureColour::matrix);
            QVERIFY(!picture->corrupt);
            QVERIFY(testing::psnr(*picture, stream.picture(i)) > 30);
        }
    }

    // After a flush the decoder has no references: a predicted frame gives no picture, the next
    // key frame decodes as if the stream started there.
    void flushWaitsForAKeyFrame()
    {
        EncodedStream stream(VideoCodec::h264, width, height);
        const auto first = stream.encode(0);
        VideoDecoder decoder(*testing::formatOf(first->parameterSets));
        QVERIFY(decoder.decode(first->data));
        decoder.flush();
        CodecStatus status = CodecStatus::openFailed;
        // Frame 1 predicts from frame 0, which the flush dropped. No picture comes out, yet the
        // unit is accepted, so the status is expected to stay ok.
        QVERIFY(!decoder.decode(stream.encode(1)->data, &status));
        QCOMPARE(status, CodecStatus::ok);
        const auto picture = decoder.decode(stream.encode(2, keyFrameIf(true))->data, &status);
        QVERIFY(picture);
        QCOMPARE(testing::pictureNumber(*picture), std::optional(2));
    }

    void damagedUnitsFailAlone_data()
    {
        QTest::addColumn<QByteArray>("unit");
        // Each row is fed in place of one access unit, after a good first frame.
        QTest::newRow("junk") << QByteArray(3000, 'x');
        QTest::newRow("length past the end") << QByteArray("\0\0\x10\0\x65\x88", 6);
        QTest::newRow("zero length") << QByteArray(4, '\0') + QByteArray("\0\0\0\x01\x65", 5);
    }

    void damagedUnitsFailAlone()
    {
        QFETCH(QByteArray, unit);
        EncodedStream stream(VideoCodec::h264, width, height);
        const auto first = stream.encode(0);
        VideoDecoder decoder(*testing::formatOf(first->parameterSets));
        QVERIFY(decoder.decode(first->data));
        // Starting at ok means the decodeFailed check below proves the damaged unit set it.
        CodecStatus status = CodecStatus::ok;
        QVERIFY(!decoder.decode(unit, &status));
        QCOMPARE(status, CodecStatus::decodeFailed);
        // Frame 1 predicts from frame 0, so decoding it correctly shows the damaged unit left the
        // references in place.
        const auto picture = decoder.decode(stream.encode(1)->data, &status);
        QCOMPARE(status, CodecStatus::ok);
        QVERIFY(picture);
        QCOMPARE(testing::pictureNumber(*picture), std::optional(1));
    }

    // Parameter sets of the right kinds that libavcodec cannot read: every frame fails.
    void unreadableParameterSets()
    {
        EncodedStream stream(VideoCodec::h264, width, height);
        const auto first = stream.encode(0);
        QList<QByteArray> sets = first->parameterSets;
        // Keeps the first four bytes, so the set is still an SPS long enough for VideoFormat to
        // accept. The 0xff bytes after them leave libavcodec nothing it can parse.
        sets[0] = sets[0].left(4) + QByteArray(20, '\xff');
        VideoDecoder decoder(*testing::formatOf(sets));
        CodecStatus status = CodecStatus::ok;
        QVERIFY(!decoder.decode(first->data, &status));
        QCOMPARE(status, CodecStatus::decodeFailed);
    }
};

QTEST_GUILESS_MAIN(VideoDecoderTest)
#include "video_decoder_test.moc"
