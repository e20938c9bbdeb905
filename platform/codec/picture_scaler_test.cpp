#include "platform/codec/picture_scaler.h"

#include <QTest>

#include <cmath>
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

struct Samples {
    int y;
    int cb;
    int cr;
};

// Full-range BT.709.
Samples expected(Rgb colour)
{
    const double r = red(colour);
    const double g = green(colour);
    const double b = blue(colour);
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const auto clamp = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
    return {clamp(y), clamp(128 + (b - y) / 1.8556), clamp(128 + (r - y) / 1.5748)};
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
        QVERIFY(scaler.convert({screen.data(), source.width() * 4, source},
                               {luma.data(), target.width(), chroma.data(), target.width(), target}));
        // Away from the edge between the halves the samples are the colour's own.
        for (const auto& [x, colour] : {std::pair{target.width() / 8, left}, std::pair{target.width() * 7 / 8, right}}) {
            const Samples want = expected(colour);
            const int row = target.height() / 2;
            const int cx = x / 2 * 2;
            QVERIFY2(std::abs(luma[size_t(row * target.width() + x)] - want.y) <= 2, qPrintable(QString::number(x)));
            QVERIFY(std::abs(chroma[size_t(row / 2 * target.width() + cx)] - want.cb) <= 2);
            QVERIFY(std::abs(chroma[size_t(row / 2 * target.width() + cx + 1)] - want.cr) <= 2);
        }
        // The same sizes again reuse the context; another size builds a new one.
        QVERIFY(scaler.convert({screen.data(), source.width() * 4, source},
                               {luma.data(), target.width(), chroma.data(), target.width(), target}));
        QVERIFY(scaler.convert({screen.data(), source.width() * 4, source},
                               {luma.data(), 32, chroma.data(), 32, QSize(32, 24)}));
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
