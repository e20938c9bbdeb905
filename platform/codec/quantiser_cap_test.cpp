#include "platform/codec/quantiser_cap.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace ryn;

namespace {

constexpr int quantiser = 23;
constexpr QuantiserCap::Quantisers quantisers{quantiser, 63};
constexpr int framesPerSecond = 30;
constexpr int pictureBlocks = 8160;
// What BlockCost makes of a block of text, about.
constexpr double blockCost = 100;

EncoderRate rateOf(double megabitsPerSecond)
{
    CompressionProperties properties;
    properties.averageBitRate = qint64(megabitsPerSecond * 1e6);
    return EncoderRate::of(properties);
}

// An encoder whose frames cost `bitsPerBlock` for each changed block at the constant quantiser,
// halving every `stepsPerHalving` steps coarser: close to x264's six, never exactly.
struct Content {
    double bitsPerBlock = 0;
    double stepsPerHalving = 6;

    qint64 bytes(int blocks, int quantiserUsed) const
    {
        return qint64(blocks * bitsPerBlock * std::exp2((quantiser - quantiserUsed) / stepsPerHalving) / 8);
    }
};

// The fill of a decoder's buffer that drains at the cap, as the frames come at the frame rate.
struct Buffer {
    EncoderRate rate;
    double bits = 0;
    double highest = 0;

    void take(qint64 bytes)
    {
        bits = std::max(0.0, bits - rate.maxKbps * 1000.0 / framesPerSecond) + double(bytes) * 8;
        highest = std::max(highest, bits);
    }
    double size() const { return rate.bufferKbits * 1000.0; }
};

} // namespace

class QuantiserCapTest : public QObject {
    Q_OBJECT

private slots:
    // Whole changed screens that would cost more than the cap at the constant quantiser are made
    // coarser until the cap holds: once the cap has seen a frame or two, the buffer never
    // overflows, and the stream uses most of the rate rather than a fraction of it.
    void keepsTheCap_data()
    {
        QTest::addColumn<double>("megabits");
        QTest::addColumn<double>("bitsPerBlock");
        QTest::addColumn<double>("stepsPerHalving");
        QTest::addColumn<bool>("leavesOut");
        QTest::newRow("text scrolling, 2.5 Mbit/s") << 2.5 << 60.0 << 6.0 << false;
        QTest::newRow("text scrolling, 6 Mbit/s") << 6.0 << 60.0 << 6.0 << false;
        QTest::newRow("video, 6 Mbit/s") << 6.0 << 100.0 << 6.0 << false;
        QTest::newRow("video, 12 Mbit/s, halving every 5 steps") << 12.0 << 100.0 << 5.0 << false;
        QTest::newRow("video, 6 Mbit/s, halving every 7 steps") << 6.0 << 100.0 << 7.0 << false;
        // Past what the coarsest quantiser brings within the cap, frames are left out instead.
        QTest::newRow("beyond the coarsest quantiser, 2.5 Mbit/s") << 2.5 << 1500.0 << 6.0 << true;
    }

    void keepsTheCap()
    {
        QFETCH(double, megabits);
        QFETCH(double, bitsPerBlock);
        QFETCH(double, stepsPerHalving);
        QFETCH(bool, leavesOut);
        const Content content{bitsPerBlock, stepsPerHalving};
        QuantiserCap cap(quantisers, rateOf(megabits), framesPerSecond);
        Buffer buffer{rateOf(megabits)};
        // The buffer fills in the first 4 s; the rate is measured after. Content past the coarsest
        // quantiser overflows the buffer with its first key frame, which is never left out, and is
        // held within it from when that has drained.
        constexpr int filling = 120;
        constexpr int measured = 90;
        qint64 total = 0;
        int leftOut = 0;
        for (int frame = 0; frame < filling + measured; ++frame) {
            const std::optional<int> chosen = cap.quantiserFor(pictureBlocks * blockCost, pictureBlocks, frame == 0);
            const qint64 bytes = chosen ? content.bytes(pictureBlocks, *chosen) : 0;
            if (chosen)
                cap.spent(bytes);
            else
                ++leftOut;
            buffer.take(bytes);
            if (frame < (leavesOut ? filling : 2))
                buffer.highest = 0;
            if (frame >= filling)
                total += bytes;
        }
        QVERIFY2(buffer.highest <= buffer.size(),
                 qPrintable(QStringLiteral("%1 of %2 bits").arg(buffer.highest).arg(buffer.size())));
        const double used = double(total) * 8 * framesPerSecond / measured / (megabits * 1e6);
        QVERIFY2(used > 0.8 && used <= 1.05, qPrintable(QString::number(used)));
        QCOMPARE(leftOut > 0, leavesOut);
    }

    // What fits keeps the constant quantiser: typed characters, a whole screen within the cap, and
    // a key frame, which may take the whole buffer.
    void whatFitsKeepsTheQuantiser()
    {
        QuantiserCap cap(quantisers, rateOf(6), framesPerSecond);
        QCOMPARE(cap.quantiserFor(pictureBlocks, pictureBlocks, true), quantiser);
        cap.spent(Content{200}.bytes(pictureBlocks, quantiser));
        for (int frame = 0; frame < 100; ++frame) {
            const bool typed = frame % 10 != 9;
            const int blocks = typed ? 2 : pictureBlocks;
            const std::optional<int> chosen = cap.quantiserFor(blocks, blocks, false);
            QCOMPARE(chosen, quantiser);
            // A typed character's frame costs far more per block than a screen's, for the blocks
            // it leaves as they were; it must not make the next whole screen look costly.
            cap.spent(typed ? 250 : Content{15}.bytes(blocks, *chosen));
        }
    }

    // A lower cap shows in the next frames, a higher one lets them back to the constant quantiser.
    void followsTheRate()
    {
        const Content video{40};
        QuantiserCap cap(quantisers, rateOf(12), framesPerSecond);
        const auto run = [&](int frames) {
            int chosen = 0;
            for (int frame = 0; frame < frames; ++frame) {
                if (const std::optional<int> quantiser = cap.quantiserFor(pictureBlocks, pictureBlocks, false)) {
                    chosen = *quantiser;
                    cap.spent(video.bytes(pictureBlocks, chosen));
                }
            }
            return chosen;
        };
        QCOMPARE(run(30), quantiser);
        cap.setRate(rateOf(1), framesPerSecond);
        QVERIFY(run(5) > quantiser + 6);
        cap.setRate(rateOf(12), framesPerSecond);
        QCOMPARE(run(60), quantiser);
    }

    // A picture that changed nothing is never left out, even while a key frame that even the
    // coarsest quantiser left past the buffer still fills it; it goes at the coarsest quantiser,
    // which refines nothing and costs a few bytes.
    void unchangedPictureAfterAnOverfullKeyFrame()
    {
        const EncoderRate rate = rateOf(1);
        QuantiserCap cap(quantisers, rate, framesPerSecond);
        QVERIFY(cap.quantiserFor(pictureBlocks * blockCost, pictureBlocks, true));
        cap.spent(qint64(rate.bufferKbits) * 1000 * 2 / 8);
        QCOMPARE(cap.quantiserFor(0, 0, false), std::optional<int>(quantisers.coarsest));
        cap.spent(20);
        QVERIFY(!cap.quantiserFor(2 * blockCost, 2, false));
    }
};

QTEST_APPLESS_MAIN(QuantiserCapTest)
#include "quantiser_cap_test.moc"
