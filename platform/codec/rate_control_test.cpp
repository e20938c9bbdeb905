#include "platform/codec/rate_control.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace ryn;

namespace {

constexpr int quantiser = 23;
constexpr RateControl::Quantisers quantisers{quantiser, 63};
constexpr int framesPerSecond = 30;
constexpr qint64 frameMicroseconds = 1000000 / framesPerSecond;
constexpr int columns = 120;
constexpr int rows = 68;
constexpr int pictureBlocks = columns * rows;
// What BlockCost makes of a block of text, about.
constexpr double blockCost = 100;

EncoderRate rateOf(double megabitsPerSecond)
{
    return EncoderRate::of(qint64(megabitsPerSecond * 1e6));
}

MacroblockMap mapOf(int changedBlocks)
{
    MacroblockMap map;
    map.columns = columns;
    map.rows = rows;
    map.changed.assign(pictureBlocks, false);
    std::fill_n(map.changed.begin(), changedBlocks, true);
    return map;
}

double scale(int quantiserUsed, double stepsPerHalving = 6)
{
    return std::exp2((quantiser - quantiserUsed) / stepsPerHalving);
}

// An encoder whose blocks cost `bitsPerBlock` each at the constant quantiser, halving every
// `stepsPerHalving` steps coarser (close to x264's six, never exactly) up to `shrinksTo`, past
// which they cost the same, as x264's do past 51. It keeps the quality each block was made at, and
// like x264 refines every block made coarser than a frame finer than the one before it, at what
// the finer quality costs beyond the coarser one.
struct Content {
    double bitsPerBlock = 0;
    double stepsPerHalving = 6;
    int shrinksTo = 63;
    std::vector<int> made = std::vector<int>(pictureBlocks, 63);
    int last = 63;

    double bitsAt(int quantiserUsed) const
    {
        return bitsPerBlock * scale(std::min(quantiserUsed, shrinksTo), stepsPerHalving);
    }
    qint64 frame(int changedBlocks, int quantiserUsed, bool keyFrame)
    {
        double bits = 0;
        for (int block = 0; block < pictureBlocks; ++block) {
            const bool changed = keyFrame || block < changedBlocks;
            if (changed)
                bits += bitsAt(quantiserUsed);
            else if (quantiserUsed < last && made[size_t(block)] > quantiserUsed)
                bits += bitsAt(quantiserUsed) - bitsAt(made[size_t(block)]);
            else
                continue;
            made[size_t(block)] = quantiserUsed;
        }
        last = quantiserUsed;
        return qint64(bits / 8);
    }
    int coarsestMade() const { return *std::max_element(made.begin(), made.end()); }
};

// The fill of a decoder's buffer that the link drains at the rate, as frames come a frame apart.
struct Buffer {
    EncoderRate rate;
    double bits = 0;
    double highest = 0;

    void take(qint64 bytes)
    {
        bits = std::max(0.0, bits - double(rate.linkBitsPerSecond) / framesPerSecond) + double(bytes) * 8;
        highest = std::max(highest, bits);
    }
    double size() const { return rate.bufferBits(); }
};

// Frames one after another, a frame interval apart, through the control and the content.
struct Stream {
    RateControl control;
    Content content;
    Buffer buffer;
    qint64 pts = 0;

    Stream(double megabits, Content made, std::shared_ptr<FrameCostMemory> memory = nullptr, qint64 from = 0)
        : control(quantisers, rateOf(megabits), framesPerSecond, std::move(memory))
        , content(made)
        , buffer{rateOf(megabits)}
        , pts(from)
    {
    }

    struct Frame {
        int quantiser = 0;
        qint64 bytes = 0;
    };
    void setRate(double megabits)
    {
        control.setRate(rateOf(megabits), framesPerSecond);
        buffer.rate = rateOf(megabits);
    }
    Frame next(int changedBlocks, bool keyFrame = false)
    {
        pts += frameMicroseconds;
        const int chosen = control.quantiserFor(pts, changedBlocks * blockCost, mapOf(changedBlocks), keyFrame);
        const qint64 bytes = content.frame(changedBlocks, chosen, keyFrame);
        control.spent(bytes);
        buffer.take(bytes);
        frames.push_back({pts, double(bytes) * 8, keyFrame});
        return {chosen, bytes};
    }

    // The most any second of the frames made carried, against the rate, from `from` on
    // (microseconds); of the frames that change the picture alone when `keyFrames` is false.
    std::vector<SpentFrame> frames;
    double busiestSecond(double megabits, qint64 from = 0, bool keyFrames = true) const
    {
        double busiest = 0;
        for (size_t first = 0; first < frames.size(); ++first) {
            if (frames[first].pts < from)
                continue;
            double bits = 0;
            for (size_t frame = first; frame < frames.size() && frames[frame].pts < frames[first].pts + 1000000; ++frame)
                bits += keyFrames || !frames[frame].keyFrame ? frames[frame].bits : 0;
            busiest = std::max(busiest, bits / (megabits * 1e6));
        }
        return busiest;
    }
};

} // namespace

Q_DECLARE_METATYPE(Content)

class RateControlTest : public QObject {
    Q_OBJECT

private slots:
    // Whole changed screens that would cost more than the rate at the constant quantiser are made
    // coarser until it holds: once the control has seen a frame or two, the buffer never
    // overflows, the stream uses most of the rate rather than a fraction of it, and every frame
    // goes.
    void keepsTheRate_data()
    {
        QTest::addColumn<double>("megabits");
        QTest::addColumn<double>("bitsPerBlock");
        QTest::addColumn<double>("stepsPerHalving");
        QTest::newRow("text scrolling, 2 Mbit/s") << 2.0 << 60.0 << 6.0;
        QTest::newRow("text scrolling, 6 Mbit/s") << 6.0 << 60.0 << 6.0;
        QTest::newRow("video, 6 Mbit/s") << 6.0 << 100.0 << 6.0;
        QTest::newRow("video, 12 Mbit/s, halving every 5 steps") << 12.0 << 100.0 << 5.0;
        QTest::newRow("video, 6 Mbit/s, halving every 7 steps") << 6.0 << 100.0 << 7.0;
    }
    void keepsTheRate()
    {
        QFETCH(double, megabits);
        QFETCH(double, bitsPerBlock);
        QFETCH(double, stepsPerHalving);
        Stream stream(megabits, {bitsPerBlock, stepsPerHalving});
        // The rate is measured once the buffer has filled and the estimates have settled.
        constexpr int filling = 120;
        constexpr int measured = 90;
        qint64 total = 0;
        for (int frame = 0; frame < filling + measured; ++frame) {
            const Stream::Frame made = stream.next(pictureBlocks, frame == 0);
            if (frame < 2)
                stream.buffer.highest = 0;
            if (frame >= filling)
                total += made.bytes;
        }
        QVERIFY2(stream.buffer.highest <= stream.buffer.size(),
                 qPrintable(QStringLiteral("%1 of %2 bits").arg(stream.buffer.highest).arg(stream.buffer.size())));
        const double used = double(total) * 8 * framesPerSecond / measured / (megabits * 1e6);
        QVERIFY2(used > 0.8 && used <= 1.05, qPrintable(QString::number(used)));
    }

    // Content past what the coarsest quantiser brings within the rate still goes, every frame, at
    // the coarsest quantiser: the link's queue, not the encoder, tells the host to send less.
    void pastTheCoarsestEveryFrameGoes()
    {
        Stream stream(0.3, {1500});
        stream.next(pictureBlocks, true);
        for (int frame = 0; frame < 30; ++frame)
            stream.next(pictureBlocks);
        QCOMPARE(stream.next(pictureBlocks).quantiser, quantisers.coarsest);
    }

    // A key frame takes no longer than half a second of the link, however costly the picture,
    // once the control has seen what a key frame of it costs.
    void keyFramesFitHalfASecond_data()
    {
        QTest::addColumn<double>("megabits");
        QTest::newRow("2 Mbit/s") << 2.0;
        QTest::newRow("6 Mbit/s") << 6.0;
    }
    void keyFramesFitHalfASecond()
    {
        QFETCH(double, megabits);
        // A dense page: about 700 kB as a key frame at the constant quantiser.
        Stream stream(megabits, {700.0});
        stream.next(pictureBlocks, true);
        for (int second = 0; second < 3; ++second) {
            for (int frame = 0; frame < framesPerSecond - 1; ++frame)
                stream.next(2);
            const qint64 bytes = stream.next(pictureBlocks, true).bytes;
            QVERIFY2(double(bytes) * 8 <= megabits * 1e6 * EncoderRate::bufferSeconds,
                     qPrintable(QStringLiteral("%1 bytes").arg(bytes)));
        }
    }

    // Key frames made past 51 on a narrow link, where they all cost the same, tell nothing of what a
    // finer one costs. When the rate widens, the next key frame still fits half a second of the
    // link: it goes no more than a step finer than those before it.
    void keyFrameAfterCoarseOnesFits()
    {
        Stream stream(0.5, {700.0, 6, 51});
        for (const double megabits : {0.5, 0.25, 0.5, 0.25}) {
            stream.setRate(megabits);
            for (int frame = 0; frame < framesPerSecond; ++frame)
                stream.next(0);
            QVERIFY(stream.next(pictureBlocks, true).quantiser > 51);
        }
        stream.setRate(6);
        for (int frame = 0; frame < framesPerSecond; ++frame)
            stream.next(0);
        const Stream::Frame key = stream.next(pictureBlocks, true);
        QVERIFY2(double(key.bytes) * 8 <= 6e6 * EncoderRate::bufferSeconds,
                 qPrintable(QStringLiteral("%1 bytes at %2").arg(key.bytes).arg(key.quantiser)));
    }

    // What fits keeps the constant quantiser: typed characters, a whole screen within the rate, and
    // a key frame.
    void whatFitsKeepsTheQuantiser()
    {
        RateControl control(quantisers, rateOf(6), framesPerSecond);
        qint64 pts = 0;
        QCOMPARE(control.quantiserFor(pts, pictureBlocks * 10.0, mapOf(pictureBlocks), true), quantiser);
        control.spent(pictureBlocks * 10 / 8);
        for (int frame = 0; frame < 100; ++frame) {
            pts += frameMicroseconds;
            const bool typed = frame % 10 != 9;
            const int blocks = typed ? 2 : pictureBlocks;
            QCOMPARE(control.quantiserFor(pts, blocks, mapOf(blocks), false), quantiser);
            // A typed character's frame costs far more per block than a screen's, for the blocks
            // it leaves as they were; it must not make the next whole screen look costly.
            control.spent(typed ? 250 : qint64(blocks * 15 / 8));
        }
        QVERIFY(!control.sharpening());
    }

    // A lower rate shows in the next frames, a higher one lets them back to the constant
    // quantiser.
    void followsTheRate()
    {
        Stream stream(12, {40});
        const auto run = [&](int frames) {
            int chosen = 0;
            for (int frame = 0; frame < frames; ++frame)
                chosen = stream.next(pictureBlocks).quantiser;
            return chosen;
        };
        QCOMPARE(run(30), quantiser);
        stream.control.setRate(rateOf(1), framesPerSecond);
        QVERIFY(run(5) > quantiser + 6);
        stream.control.setRate(rateOf(12), framesPerSecond);
        QCOMPARE(run(60), quantiser);
    }

    // Once a page that scrolled at a coarse quantiser stands still, the pictures that changed
    // nothing sharpen it back to the constant quantiser within a few seconds, none taking the link
    // longer than the buffer's half second; then sharpening stops and such a picture costs next to
    // nothing.
    void sharpensAStillPicture_data()
    {
        QTest::addColumn<double>("megabits");
        QTest::addColumn<double>("seconds");
        QTest::newRow("2 Mbit/s") << 2.0 << 4.0;
        QTest::newRow("6 Mbit/s") << 6.0 << 2.0;
    }
    void sharpensAStillPicture()
    {
        QFETCH(double, megabits);
        QFETCH(double, seconds);
        Stream stream(megabits, {300});
        stream.next(pictureBlocks, true);
        for (int frame = 0; frame < 60; ++frame)
            stream.next(pictureBlocks);
        QVERIFY(stream.content.coarsestMade() > quantiser + 6);
        QVERIFY(stream.control.sharpening());
        double waited = 0;
        while (const std::optional<double> after = stream.control.sharpening()) {
            QVERIFY2(waited < seconds, qPrintable(QStringLiteral("still at %1").arg(stream.content.coarsestMade())));
            QVERIFY(*after >= 0.1);
            const qint64 skipped = qint64(std::lround(*after * framesPerSecond)) - 1;
            for (qint64 frame = 0; frame < skipped; ++frame)
                stream.buffer.take(0);
            stream.pts += skipped * frameMicroseconds;
            waited += *after;
            const qint64 bytes = stream.next(0).bytes;
            QVERIFY2(double(bytes) * 8 <= stream.buffer.size(), qPrintable(QStringLiteral("%1 bytes").arg(bytes)));
        }
        QCOMPARE(stream.content.coarsestMade(), quantiser);
        QVERIFY(stream.next(0).bytes < 100);
    }

    // The buffer would let a second carry the rate and nearly half a second more, which a link held
    // at its limit keeps in a queue: once the first key frame has told what the page costs, no
    // second carries more than the rate, whether the page costs little or far more than the rate,
    // with a key frame every 4 s (a few hundredths over where a frame costs more than expected).
    void noSecondCarriesMoreThanTheRate_data()
    {
        QTest::addColumn<double>("megabits");
        QTest::addColumn<Content>("content");
        QTest::addColumn<double>("busiest");
        QTest::newRow("within the rate") << 2.0 << Content {20} << 1.0;
        QTest::newRow("far above the rate") << 2.0 << Content {300} << 1.02;
    }
    void noSecondCarriesMoreThanTheRate()
    {
        QFETCH(double, megabits);
        QFETCH(Content, content);
        QFETCH(double, busiest);
        Stream stream(megabits, content);
        for (int frame = 0; frame < 10 * framesPerSecond; ++frame)
            stream.next(pictureBlocks, frame % (4 * framesPerSecond) == 0);
        const double found = stream.busiestSecond(megabits, 1000000);
        QVERIFY2(found <= busiest, qPrintable(QString::number(found)));
    }

    // Held below the link's rate, as a still screen's is, the frames that change the picture come
    // to no more than the held rate in any second, key frames every 4 s among them; the key frames
    // are made as they are on the link alone, and a character typed just after one as finely.
    void aHeldRateHoldsChangesNotKeyFrames()
    {
        Stream link(6, {300});
        Stream held(6, {300});
        held.control.setRate({750000, 6000000}, framesPerSecond);
        QCOMPARE(held.next(pictureBlocks, true).quantiser, link.next(pictureBlocks, true).quantiser);
        QCOMPARE(held.next(2).quantiser, link.next(2).quantiser);
        for (int frame = 1; frame <= 10 * framesPerSecond; ++frame) {
            const bool key = frame % (4 * framesPerSecond) == 0;
            held.next(key ? pictureBlocks : pictureBlocks / 10, key);
        }
        const double changes = held.busiestSecond(0.75, 1000000, false);
        QVERIFY2(changes <= 1.02, qPrintable(QString::number(changes)));
        QVERIFY2(held.busiestSecond(6) <= 1.02, qPrintable(QString::number(held.busiestSecond(6))));
    }

    // A new encoder on the same link (a new width) counts what the one before sent in the second
    // up to its first frame: counting from nothing, the second they shared carried half again the
    // rate.
    void aNewEncoderCountsTheSecondBefore()
    {
        auto memory = std::make_shared<FrameCostMemory>();
        Stream before(2, {300}, memory);
        for (int frame = 0; frame < 2 * framesPerSecond; ++frame)
            before.next(pictureBlocks, frame == 0);
        Stream after(2, {300}, memory, before.pts);
        after.frames = before.frames;
        for (int frame = 0; frame < framesPerSecond; ++frame)
            after.next(pictureBlocks, frame == 0);
        QVERIFY2(after.busiestSecond(2) <= 1.15, qPrintable(QString::number(after.busiestSecond(2))));
    }

    // A character typed while the page is still coarse is not sent sharp at the cost of refining
    // the whole page at once: its frame refines no more than the buffer takes.
    void typingOnACoarsePageRefinesWithinTheBuffer()
    {
        Stream stream(2, {300});
        stream.next(pictureBlocks, true);
        for (int frame = 0; frame < 30; ++frame)
            stream.next(pictureBlocks);
        stream.buffer.highest = 0;
        const Stream::Frame typed = stream.next(2);
        QVERIFY2(double(typed.bytes) * 8 <= stream.buffer.size(),
                 qPrintable(QStringLiteral("%1 bytes").arg(typed.bytes)));
    }
};

QTEST_APPLESS_MAIN(RateControlTest)
#include "rate_control_test.moc"
