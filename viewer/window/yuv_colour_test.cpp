/*
 * Checks YuvColour::toRgb three ways: against the RgbConverter path for each tested range and
 * matrix, by a round trip of colours from ColourSamples, and through
 * DecodedPicture::effectiveMatrix when no matrix is given. byShader does what the shader does: it
 * scales bytes to 0..1, multiplies, clamps and rounds. bySwscale builds a 4x4 picture from one
 * repeated sample, converts it and reads one pixel back.
 */
#include "viewer/window/yuv_colour.h"

#include "platform/codec/rgb_converter.h"
#include "platform/codec/testing/colour_samples.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>

using namespace ryn;

namespace {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

Rgb byShader(const QMatrix4x4& toRgb, int y, int cb, int cr)
{
    // Dividing by 255 gives the 0..1 samples toRgb expects; for example, y = 235 becomes about
    // 0.9216.
    const QVector4D rgb = toRgb.map(QVector4D(float(y) / 255.0f, float(cb) / 255.0f, float(cr) / 255.0f, 1.0f));
    // Clamping before rounding keeps results outside the gamut, such as a negative green, inside
    // 0..255.
    const auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {byte(rgb.x()), byte(rgb.y()), byte(rgb.z())};
}

// libswscale's conversion of a picture whose every sample is the same.
Rgb bySwscale(RgbConverter& converter, bool fullRange, int matrix, int y, int cb, int cr)
{
    // A 4x4 luma plane with four samples and stride 2 for each chroma plane, so chroma has half
    // the width and half the height.
    std::array<quint8, 16> luma;
    luma.fill(quint8(y));
    std::array<quint8, 4> blue;
    blue.fill(quint8(cb));
    std::array<quint8, 4> red;
    red.fill(quint8(cr));
    DecodedPicture picture;
    picture.width = 4;
    picture.height = 4;
    picture.luma = luma.data();
    picture.lumaStride = 4;
    picture.cb = blue.data();
    picture.cbStride = 2;
    picture.cr = red.data();
    picture.crStride = 2;
    picture.fullRange = fullRange;
    picture.matrix = matrix;
    std::array<quint32, 16> pixels{};
    if (!converter.convert(picture, reinterpret_cast<quint8*>(pixels.data()), 16))
        return {-1, -1, -1};
    // Index 5 is row 1, column 1, a pixel away from the edges; the shifts read it as red, green
    // and blue in the low 24 bits.
    const quint32 pixel = pixels[5];
    return {int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)};
}

} // namespace

class YuvColourTest : public QObject {
    Q_OBJECT

private slots:
    // The shader's conversion and libswscale's agree on every range and matrix a stream names.
    void agreesWithSwscale_data()
    {
        QTest::addColumn<bool>("fullRange");
        QTest::addColumn<int>("matrix");
        // The rows cover both ranges for BT.709 and BT.601 and video range for BT.2020, using
        // codes 1, 5, 6 and 9 from weightsOf's table.
        QTest::newRow("full BT.709") << true << 1;
        QTest::newRow("video BT.709") << false << 1;
        QTest::newRow("video BT.601") << false << 6;
        QTest::newRow("full BT.601") << true << 5;
        QTest::newRow("video BT.2020") << false << 9;
    }

    void agreesWithSwscale()
    {
        QFETCH(bool, fullRange);
        QFETCH(int, matrix);
        const QMatrix4x4 toRgb = YuvColour::toRgb(fullRange, matrix);
        RgbConverter converter;
        // y takes 32, 80, 128, 176 and 224, and cb and cr each take 64, 96, 128, 160 and 192. That
        // makes 125 samples per row, all inside the video-range limits.
        for (int y = 32; y <= 224; y += 48) {
            for (int cb = 64; cb <= 192; cb += 32) {
                for (int cr = 64; cr <= 192; cr += 32) {
                    const Rgb shader = byShader(toRgb, y, cb, cr);
                    const Rgb reference = bySwscale(converter, fullRange, matrix, y, cb, cr);
                    // Two steps per channel are allowed for rounding differences between the two
                    // conversions.
                    const bool close = std::abs(shader.r - reference.r) <= 2 && std::abs(shader.g - reference.g) <= 2
                        && std::abs(shader.b - reference.b) <= 2;
                    QVERIFY2(close, qPrintable(QStringLiteral("YCbCr %1 %2 %3: %4 %5 %6 against %7 %8 %9")
                                                   .arg(y).arg(cb).arg(cr).arg(shader.r).arg(shader.g).arg(shader.b)
                                                   .arg(reference.r).arg(reference.g).arg(reference.b)));
                }
            }
        }
    }

    // The project's own pictures come back as the colours they were made from.
    void projectColoursRoundTrip()
    {
        // The round trip is checked only for full range with BT.709.
        const QMatrix4x4 toRgb = YuvColour::toRgb(true, 1);
        for (const quint32 rgb : {0xff0000u, 0x00ff00u, 0x0000ffu, 0xffff00u, 0x808080u, 0xffffffu, 0x000000u}) {
            const testing::ColourSamples samples = testing::ColourSamples::ofRgb(rgb);
            const Rgb back = byShader(toRgb, samples.y, samples.cb, samples.cr);
            // Three steps of slack per channel here, one more than in the check against the
            // converter.
            QVERIFY2(std::abs(back.r - int(rgb >> 16)) <= 3 && std::abs(back.g - int((rgb >> 8) & 0xff)) <= 3
                         && std::abs(back.b - int(rgb & 0xff)) <= 3,
                     qPrintable(QString::number(rgb, 16)));
        }
    }

    // A stream that leaves the matrix unspecified is taken as players take it.
    void unspecifiedMatrixFollowsTheHeight()
    {
        DecodedPicture picture;
        // Code 2 is resolved by height: 1080 rows give 1 and 480 rows give 6, while a code that is
        // given, such as 9, is kept.
        picture.matrix = 2;
        picture.height = 1080;
        QCOMPARE(picture.effectiveMatrix(), 1);
        picture.height = 480;
        QCOMPARE(picture.effectiveMatrix(), 6);
        picture.matrix = 9;
        QCOMPARE(picture.effectiveMatrix(), 9);
    }
};

// Runs the tests without creating an application object; neither the matrix maths nor the
// converter needs one here.
QTEST_APPLESS_MAIN(YuvColourTest)
#include "yuv_colour_test.moc"
