#include "platform/codec/picture_scaler.h"
#include "platform/codec/testing/colour_samples.h"

#include <QTest>

#include <vector>

using namespace ryn;

namespace {

using Rgb = quint32; // 0xRRGGBB
int red(Rgb c) { return int(c >> 16 & 0xff); }
int green(Rgb c) { return int(c >> 8 & 0xff); }
int blue(Rgb c) { return int(c & 0xff); }

// Screen pixels of one colour with a second colour on the right half.
std::vector<quint8> screenOf(QSize size, Rgb left, Rgb right)
{
    std::vector<quint8> pixels(size_t(size.width() * size.height() * 4));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const Rgb colour = x < size.width() / 2 ? left : right;
            quint8* pixel = &pixels[size_t((y * size.width() + x) * 4)];
            pixel[0] = quint8(blue(colour));
            pixel[1] = quint8(green(colour));
            pixel[2] = quint8(red(colour));
            pixel[3] = 0;
        }
    return pixels;
}

} // namespace

class PictureScalerTest : public QObject {
    Q_OBJECT

private slots:
    void convertsWithTheDeclaredColours_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<Rgb>("left");
        QTest::addColumn<Rgb>("right");
        QTest::newRow("same size") << QSize(64, 48) << QSize(64, 48) << Rgb(0xff0000) << Rgb(0x0000ff);
        QTest::newRow("halved") << QSize(128, 96) << QSize(64, 48) << Rgb(0x00ff00) << Rgb(0xffffff);
        QTest::newRow("odd source") << QSize(131, 97) << QSize(130, 96) << Rgb(0) << Rgb(0xc87828);
    }

    void convertsWithTheDeclaredColours()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        QFETCH(Rgb, left);
        QFETCH(Rgb, right);
        const std::vector<quint8> screen = screenOf(source, left, right);
        std::vector<quint8> luma(size_t(target.width() * target.height()));
        std::vector<quint8> chroma(luma.size() / 2);
        PictureScaler scaler;
        // Every conversion alike, also when the scaler is used again and after a size change.
        for (const QSize size : {target, target, target, QSize(32, 24), target}) {
            QVERIFY(scaler.convert({screen.data(), source.width() * 4, source},
                                   {luma.data(), size.width(), chroma.data(), size.width(), size}));
            // Away from the edge between the halves the samples are the colour's own.
            for (const auto& [x, colour] : {std::pair{size.width() / 8, left}, std::pair{size.width() * 7 / 8, right}}) {
                const int row = size.height() / 2;
                const int cx = x / 2 * 2;
                const testing::ColourSamples got{luma[size_t(row * size.width() + x)],
                                                 chroma[size_t(row / 2 * size.width() + cx)],
                                                 chroma[size_t(row / 2 * size.width() + cx + 1)]};
                const auto want = testing::ColourSamples::ofRgb(colour);
                QVERIFY2(got.near(want, 2), qPrintable(got.toString() + " for " + want.toString()));
            }
        }
    }

    void refusesWhatCannotBeConverted()
    {
        const std::vector<quint8> screen = screenOf(QSize(8, 8), 0, 0);
        std::vector<quint8> planes(128);
        PictureScaler scaler;
        QVERIFY(!scaler.convert({screen.data(), 32, QSize(8, 8)}, {planes.data(), 7, planes.data() + 64, 7, QSize(7, 8)}));
        QVERIFY(!scaler.convert({screen.data(), 32, QSize()}, {planes.data(), 8, planes.data() + 64, 8, QSize(8, 8)}));
        QVERIFY(scaler.convert({screen.data(), 32, QSize(8, 8)}, {planes.data(), 8, planes.data() + 64, 8, QSize(8, 8)}));
    }
};

QTEST_GUILESS_MAIN(PictureScalerTest)
#include "picture_scaler_test.moc"
