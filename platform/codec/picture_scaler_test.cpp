#include "platform/codec/picture_scaler.h"
#include "platform/codec/testing/colour_samples.h"

#include <QRandomGenerator>
#include <QTest>
#include <QThread>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <optional>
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

// A screen of hard edges, gradients and noise: what a desktop shows, and what a converter's
// filters make most of.
std::vector<quint8> busyScreen(QSize size, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<quint8> pixels(size_t(size.width() * size.height() * 4));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            quint8* pixel = &pixels[size_t((y * size.width() + x) * 4)];
            const bool noisy = (x / 13 + y / 7) % 3 == 0;
            pixel[0] = quint8(noisy ? random.bounded(256) : (x * 3 + y) & 0xff);
            pixel[1] = quint8((x / 5 + y / 3) % 2 ? 255 : 0);
            pixel[2] = quint8(noisy ? random.bounded(256) : (x ^ y) & 0xff);
            pixel[3] = 0;
        }
    return pixels;
}

// The conversion of libswscale alone, one thread, as the capture made it before.
std::vector<quint8> libswscaleConversion(const std::vector<quint8>& screen, QSize size)
{
    SwsContext* context = sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGR0, size.width(), size.height(),
                                         AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context, bt709, 1, bt709, 1, 0, 1 << 16, 1 << 16);
    std::vector<quint8> out(size_t(size.width() * size.height() * 3 / 2));
    const quint8* const in[4] = {screen.data(), nullptr, nullptr, nullptr};
    const int inStrides[4] = {size.width() * 4, 0, 0, 0};
    quint8* const planes[4] = {out.data(), out.data() + size.width() * size.height(), nullptr, nullptr};
    const int strides[4] = {size.width(), size.width(), 0, 0};
    sws_scale(context, in, inStrides, 0, size.height(), planes, strides);
    sws_freeContext(context);
    return out;
}

// The planes of a picture in `picture`, rows `stride` bytes apart (packed when 0).
NV12Planes planesIn(std::vector<quint8>& picture, QSize size, int stride = 0)
{
    stride = std::max(stride, size.width());
    picture.resize(size_t(stride * size.height() * 3 / 2));
    return {picture.data(), stride, picture.data() + stride * size.height(), stride, size};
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

    // Every sample of a busy screen within the colour tests' tolerance of libswscale's, the
    // edges of the picture included; large enough to be shared among threads.
    void sameSizeAsLibswscale()
    {
        const QSize size(328, 300);
        const std::vector<quint8> screen = busyScreen(size, 1);
        std::vector<quint8> picture;
        PictureScaler scaler;
        QVERIFY(scaler.convert({screen.data(), size.width() * 4, size}, planesIn(picture, size)));
        const std::vector<quint8> reference = libswscaleConversion(screen, size);
        int largest = 0;
        for (size_t i = 0; i < picture.size(); ++i)
            largest = std::max(largest, std::abs(int(picture[i]) - int(reference[i])));
        QVERIFY2(largest <= 2, qPrintable(QString::number(largest)));
    }

    void changedAreasOnly_data()
    {
        QTest::addColumn<QList<QRect>>("changed");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<int>("stride");
        const QList<std::pair<const char*, QList<QRect>>> changes{
            {"one pixel", {{37, 41, 1, 1}}},
            {"odd corners", {{5, 3, 17, 9}}},
            {"the picture's edges", {{0, 0, 3, 300}, {325, 297, 3, 3}, {0, 299, 328, 1}}},
            {"overlapping", {{100, 100, 50, 50}, {120, 90, 10, 100}}},
            {"most rows", {{10, 1, 300, 280}}},
        };
        const int padded = PictureScaler::rowAlignment * 4;
        for (const auto& [name, rects] : changes) {
            QTest::addRow("%s", name) << rects << QSize(328, 300) << 0;
            QTest::addRow("%s, scaled", name) << rects << QSize(218, 200) << padded;
            // Converted whole on one thread: libswscale writes past the end of packed rows.
            QTest::addRow("%s, scaled, rows packed", name) << rects << QSize(218, 200) << 0;
        }
    }

    // A picture converted before, then converted again for the changed areas only, equals the
    // conversion of the changed screen as a whole, at the screen's size and scaled.
    void changedAreasOnly()
    {
        QFETCH(QList<QRect>, changed);
        QFETCH(QSize, target);
        QFETCH(int, stride);
        const QSize size(328, 300);
        const std::vector<quint8> before = busyScreen(size, 2);
        std::vector<quint8> after = before;
        const std::vector<quint8> other = busyScreen(size, 3);
        for (const QRect& rect : changed)
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                std::memcpy(&after[size_t((y * size.width() + rect.left()) * 4)],
                            &other[size_t((y * size.width() + rect.left()) * 4)], size_t(rect.width() * 4));
        PictureScaler scaler;
        std::vector<quint8> picture;
        const NV12Planes planes = planesIn(picture, target, stride);
        QVERIFY(scaler.convert({before.data(), size.width() * 4, size}, planes));
        QVERIFY(scaler.convertChanged({after.data(), size.width() * 4, size}, planes, changed));
        std::vector<quint8> whole;
        const NV12Planes wholePlanes = planesIn(whole, target, stride);
        QVERIFY(scaler.convert({after.data(), size.width() * 4, size}, wholePlanes));
        for (int y = 0; y < target.height(); ++y) {
            QVERIFY(std::equal(planes.luma + y * planes.lumaStride, planes.luma + y * planes.lumaStride + target.width(),
                               wholePlanes.luma + y * planes.lumaStride));
            if (y % 2 == 0)
                QVERIFY(std::equal(planes.chroma + y / 2 * planes.chromaStride,
                                   planes.chroma + y / 2 * planes.chromaStride + target.width(),
                                   wholePlanes.chroma + y / 2 * planes.chromaStride));
        }
    }

    void convertsRowsAsTheyComeIn_data()
    {
        QTest::addColumn<std::optional<QList<QRect>>>("changed");
        QTest::newRow("whole") << std::optional<QList<QRect>>();
        QTest::newRow("areas") << std::optional<QList<QRect>>(
            QList<QRect>{{0, 0, 1280, 150}, {400, 130, 300, 400}, {33, 301, 900, 97}, {1270, 700, 10, 20}});
        QTest::newRow("one small area") << std::optional<QList<QRect>>(QList<QRect>{{600, 300, 64, 64}});
    }

    // A source read from the top down in bands, each told as it comes in, converts as the whole
    // source read at once does: the threads convert no row before the rows it reads are in.
    void convertsRowsAsTheyComeIn()
    {
        QFETCH(std::optional<QList<QRect>>, changed);
        const QSize size(1280, 720);
        const int stride = size.width() * 4;
        const std::vector<quint8> before = busyScreen(size, 4);
        std::vector<quint8> after = before;
        const std::vector<quint8> other = busyScreen(size, 5);
        for (const QRect& rect : changed.value_or(QList<QRect>{QRect(QPoint(0, 0), size)}))
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                std::memcpy(&after[size_t(y * stride + rect.left() * 4)], &other[size_t(y * stride + rect.left() * 4)],
                            size_t(rect.width() * 4));
        PictureScaler scaler;
        std::vector<quint8> picture;
        const NV12Planes planes = planesIn(picture, size, PictureScaler::rowAlignment * 21);
        QVERIFY(scaler.convert({before.data(), stride, size}, planes));
        // Rows not in yet hold the picture before, as a grab's shared memory does.
        std::vector<quint8> incoming = before;
        scaler.start({incoming.data(), stride, size}, planes, changed);
        // Bands that end where the scaler's own bands end, and in between, as the grabber's do.
        constexpr int bandRows = 32;
        for (int top = 0; top < size.height(); top += bandRows) {
            const int bottom = std::min(top + bandRows, size.height());
            std::memcpy(&incoming[size_t(top * stride)], &after[size_t(top * stride)], size_t((bottom - top) * stride));
            scaler.rowsReady(bottom);
            // Time for the threads to run ahead, as they would while the next band is read.
            QThread::usleep(200);
        }
        QVERIFY(scaler.finish());
        std::vector<quint8> whole;
        QVERIFY(scaler.convert({after.data(), stride, size}, planesIn(whole, size, PictureScaler::rowAlignment * 21)));
        QVERIFY(picture == whole);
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
