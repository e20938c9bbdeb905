#include "platform/codec/block_cost.h"

#include <QTest>

#include <functional>

using namespace ryn;

namespace {

// A luma plane of `size`, each sample given by `sample(x, y)`.
QByteArray plane(QSize size, const std::function<int(int, int)>& sample)
{
    QByteArray samples(size.width() * size.height(), '\0');
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            samples[y * size.width() + x] = char(sample(x, y));
    return samples;
}

Picture pictureOf(const QByteArray& samples, QSize size)
{
    Picture picture;
    picture.width = size.width();
    picture.height = size.height();
    picture.luma = reinterpret_cast<const quint8*>(samples.constData());
    picture.lumaStride = size.width();
    return picture;
}

// The map with the block at `block` (in blocks) changed alone.
MacroblockMap blockChanged(QPoint block, QSize size)
{
    constexpr int side = MacroblockMap::blockSize;
    return MacroblockMap::of({QRect(block * side, QSize(1, 1))}, size);
}

} // namespace

class BlockCostTest : public QObject {
    Q_OBJECT

private slots:
    // Each block is averaged to 4x4 cells of 4x4 samples; a block costs 1 and the differences
    // between neighbouring cells (intra) or between its cells and the picture before's (inter),
    // whichever is smaller. Blocks past the picture's edge repeat its last row and column.
    void costOfOneBlock_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QPoint>("block");
        QTest::addColumn<bool>("keyFrame");
        QTest::addColumn<double>("cost");

        const QSize size(48, 32);
        const auto stripe = [](int x, int) { return x % 16 < 8 ? 0 : 255; };
        const auto brighterStripe = [](int x, int) { return x % 16 < 8 ? 2 : 253; };
        const auto cellSteps = [](int x, int y) { return 16 * (y % 16 / 4) + 4 * (x % 16 / 4); };
        const QByteArray flat = plane(size, [](int, int) { return 128; });
        QTest::newRow("flat") << size << QByteArray() << flat << QPoint(1, 1) << true << 1.0;
        // Three steps of 255 across each of the four rows of cells.
        QTest::newRow("dark and light halves") << size << QByteArray() << plane(size, stripe) << QPoint(2, 0) << true
                                               << 1021.0;
        // Steps of 4 across (12 per row of cells) and of 16 down (48 per column of cells).
        QTest::newRow("every cell its own") << size << QByteArray() << plane(size, cellSteps) << QPoint(1, 0) << true
                                            << 241.0;
        // The same halves, each 2 nearer the middle than the picture before: 16 cells of 2.
        QTest::newRow("predicted from before") << size << plane(size, stripe) << plane(size, brighterStripe)
                                               << QPoint(0, 1) << false << 33.0;
        // Three steps of 251.
        QTest::newRow("key frame, against itself") << size << plane(size, stripe) << plane(size, brighterStripe)
                                                   << QPoint(0, 1) << true << 1005.0;

        // 20 samples wide: the second column of blocks holds four, the last of them light. Its
        // first cells average one light sample in four (63), the rest repeat it (255).
        const QSize narrow(20, 16);
        QTest::newRow("past the right edge") << narrow << QByteArray()
                                             << plane(narrow, [](int x, int) { return x == 19 ? 255 : 0; })
                                             << QPoint(1, 0) << true << 769.0;
        const QSize low(16, 20);
        QTest::newRow("past the bottom edge") << low << QByteArray()
                                              << plane(low, [](int, int y) { return y == 19 ? 255 : 0; })
                                              << QPoint(0, 1) << true << 769.0;
    }
    void costOfOneBlock()
    {
        QFETCH(QSize, size);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, picture);
        QFETCH(QPoint, block);
        QFETCH(bool, keyFrame);
        QFETCH(double, cost);

        BlockCost measure;
        const MacroblockMap whole = MacroblockMap::of({QRect(QPoint(0, 0), size)}, size);
        if (!before.isEmpty())
            measure.of(pictureOf(before, size), whole, true);
        QCOMPARE(measure.of(pictureOf(picture, size), blockChanged(block, size), keyFrame), cost);
    }

    // Blocks measured together, as a changed screen's are, cost what each does alone.
    void blocksTogetherCostWhatEachDoes()
    {
        const QSize size(40, 32);
        const QByteArray picture = plane(size, [](int x, int y) { return (x * 7 + y * y * 3) % 256; });
        const MacroblockMap whole = MacroblockMap::of({QRect(QPoint(0, 0), size)}, size);
        double alone = 0;
        for (int row = 0; row < whole.rows; ++row)
            for (int column = 0; column < whole.columns; ++column)
                alone += BlockCost().of(pictureOf(picture, size), blockChanged(QPoint(column, row), size), true);
        QCOMPARE(BlockCost().of(pictureOf(picture, size), whole, true), alone);
        QVERIFY(alone > whole.changedCount());
    }
};

QTEST_GUILESS_MAIN(BlockCostTest)
#include "block_cost_test.moc"
