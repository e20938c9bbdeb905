/*
 * Table-driven Qt tests for VideoGeometry and for the lookup of KieuVuaKhung raw values. Each
 * _data slot builds rows that the slot of the same name fetches and checks. Rectangles are
 * compared within 0.05 through near, and mapped points within 1e-9. The rows cover both fit modes,
 * unusable host sizes, the largest-side clamp, the half-open edges of normalisedPoint and the
 * rounding of reportedWidth.
 */
#include "viewer/window/video_geometry.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace ryn;
using Mode = KieuVuaKhung::Kind;

namespace {

bool near(const QRectF& a, const QRectF& b)
{
    // The 0.05 tolerance absorbs expected values written to two decimals, such as -737.78 and
    // 2275.56.
    const auto close = [](double x, double y) { return std::abs(x - y) < 0.05; };
    return close(a.x(), b.x()) && close(a.y(), b.y()) && close(a.width(), b.width()) && close(a.height(), b.height());
}

} // namespace

class VideoGeometryTest : public QObject {
    Q_OBJECT

private slots:
    void pictureRectangle_data()
    {
        QTest::addColumn<QSizeF>("host");
        QTest::addColumn<QSizeF>("view");
        // The mode is stored as an int in the table and turned back into Mode where it is fetched.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QRectF>("expected");
        const QSizeF window(1280, 800);
        QTest::newRow("1920x1080, frame") << QSizeF(1920, 1080) << window << int(Mode::vuaKhung) << QRectF(0, 40, 1280, 720);
        QTest::newRow("1920x1080, width") << QSizeF(1920, 1080) << window << int(Mode::vuaBeNgang) << QRectF(0, 40, 1280, 720);
        // Both modes agree here: scale 1000/1440 gives a height of 625, which fits in 800, so y =
        // (800 - 625) / 2 = 87.5.
        QTest::newRow("1440x900 in 1000x800, frame")
            << QSizeF(1440, 900) << QSizeF(1000, 800) << int(Mode::vuaKhung) << QRectF(0, 87.5, 1000, 625);
        QTest::newRow("1440x900 in 1000x800, width")
            << QSizeF(1440, 900) << QSizeF(1000, 800) << int(Mode::vuaBeNgang) << QRectF(0, 87.5, 1000, 625);
        // The height scale 800/1920 is below the width scale 1280/1080, giving 450x800 centred at
        // x = (1280 - 450) / 2 = 415.
        QTest::newRow("1080x1920, frame") << QSizeF(1080, 1920) << window << int(Mode::vuaKhung) << QRectF(415, 0, 450, 800);
        // The width scale 1280/1080 makes the height 2275.56, which overflows the view, so y =
        // (800 - 2275.56) / 2 = -737.78.
        QTest::newRow("1080x1920, width")
            << QSizeF(1080, 1920) << window << int(Mode::vuaBeNgang) << QRectF(0, -737.78, 1280, 2275.56);
        // Before the host's description, and for sizes no host sends, the picture is the view.
        QTest::newRow("no size yet") << QSizeF() << window << int(Mode::vuaKhung) << QRectF(QPointF(), window);
        QTest::newRow("zero") << QSizeF(0, 1080) << window << int(Mode::vuaKhung) << QRectF(QPointF(), window);
        QTest::newRow("negative") << QSizeF(-1920, 1080) << window << int(Mode::vuaBeNgang) << QRectF(QPointF(), window);
        QTest::newRow("NaN") << QSizeF(std::nan(""), 1080) << window << int(Mode::vuaKhung) << QRectF(QPointF(), window);
        QTest::newRow("infinite") << QSizeF(1920, std::numeric_limits<double>::infinity()) << window
                                  << int(Mode::vuaKhung) << QRectF(QPointF(), window);
        // Sides beyond any screen are taken as the largest one: the aspect of a square stays.
        QTest::newRow("1e9 square") << QSizeF(1e9, 1e9) << window << int(Mode::vuaKhung) << QRectF(240, 0, 800, 800);
        // Only the height clamps to 65536. The scale is 1280/1000 = 1.28, so the height is
        // 83886.08, centred with a negative y.
        QTest::newRow("1e9 tall, width") << QSizeF(1000, 1e9) << window << int(Mode::vuaBeNgang)
                                         << QRectF(0, (800 - 65536 * 1.28) / 2, 1280, 65536 * 1.28);
        // A zero view fails the usable check, so the result is the whole empty view, which equals
        // QRectF().
        QTest::newRow("empty view") << QSizeF(1920, 1080) << QSizeF(0, 0) << int(Mode::vuaKhung) << QRectF();
    }

    void pictureRectangle()
    {
        QFETCH(QSizeF, host);
        QFETCH(QSizeF, view);
        QFETCH(int, mode);
        QFETCH(QRectF, expected);
        const QRectF rect = VideoGeometry::videoRect(host, view, Mode(mode));
        QVERIFY2(near(rect, expected), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())));
    }

    void pointsOfThePicture_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<QPointF>("expected");
        // The picture of 1920x1080 in 1280x800: 1280x720 at (0, 40).
        QTest::newRow("top-left corner") << QPointF(0, 40) << true << QPointF(0, 0);
        QTest::newRow("centre") << QPointF(640, 400) << true << QPointF(0.5, 0.5);
        // 759.5 lies half a unit above the bottom edge at 760, so it still counts as inside.
        QTest::newRow("bottom-left, inside") << QPointF(0, 759.5) << true << QPointF(0, 719.5 / 720);
        // The right edge at x = 1280 belongs outside, as normalisedPoint's comparisons are
        // half-open.
        QTest::newRow("right edge") << QPointF(1280, 400) << false << QPointF();
        QTest::newRow("bottom edge") << QPointF(640, 760) << false << QPointF();
        QTest::newRow("just left of the right edge") << QPointF(1279.9, 400) << true << QPointF(1279.9 / 1280, 0.5);
        QTest::newRow("top bar") << QPointF(640, 20) << false << QPointF();
        QTest::newRow("bottom bar") << QPointF(640, 790) << false << QPointF();
        QTest::newRow("left of the view") << QPointF(-1, 400) << false << QPointF();
    }

    void pointsOfThePicture()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, inside);
        QFETCH(QPointF, expected);
        const QRectF picture = VideoGeometry::videoRect(QSizeF(1920, 1080), QSizeF(1280, 800), Mode::vuaKhung);
        const std::optional<QPointF> mapped = VideoGeometry::normalisedPoint(point, picture);
        QCOMPARE(mapped.has_value(), inside);
        if (inside) {
            // Any inside point maps into [0, 1) on both axes.
            QVERIFY(mapped->x() >= 0 && mapped->x() < 1 && mapped->y() >= 0 && mapped->y() < 1);
            QVERIFY(std::abs(mapped->x() - expected.x()) < 1e-9 && std::abs(mapped->y() - expected.y()) < 1e-9);
        }
    }

    void emptyPictureHasNoPoints()
    {
        QVERIFY(!VideoGeometry::normalisedPoint(QPointF(0, 0), QRectF()).has_value());
        // Zero width with a nonzero height is still empty.
        QVERIFY(!VideoGeometry::normalisedPoint(QPointF(0, 0), QRectF(0, 0, 0, 10)).has_value());
    }

    void reportedWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("expected");
        QTest::newRow("ratio 1") << 1280.0 << 1.0 << 1280;
        QTest::newRow("ratio 2") << 1280.0 << 2.0 << 2560;
        // 450.25 times 2 is 900.5, and lround takes the half away from zero, to 901.
        QTest::newRow("half rounds away from zero") << 450.25 << 2.0 << 901;
        QTest::newRow("below a half") << 450.2 << 1.0 << 450;
        QTest::newRow("fractional ratio") << 1000.0 << 1.25 << 1250;
        QTest::newRow("none") << 0.0 << 2.0 << 0;
    }

    void reportedWidth()
    {
        QFETCH(double, width);
        QFETCH(double, ratio);
        QFETCH(int, expected);
        QCOMPARE(VideoGeometry::reportedWidth(QRectF(0, 0, width, 10), ratio), expected);
    }

    void fitModesByRawValue()
    {
        QCOMPARE(KieuVuaKhung::fromRawValue(QStringLiteral("vuaKhung")), Mode::vuaKhung);
        QCOMPARE(KieuVuaKhung::fromRawValue(QStringLiteral("vuaBeNgang")), Mode::vuaBeNgang);
        // The lookup is case-sensitive, and an empty string matches no mode.
        QVERIFY(!KieuVuaKhung::fromRawValue(QStringLiteral("VuaKhung")).has_value());
        QVERIFY(!KieuVuaKhung::fromRawValue(QString()).has_value());
        QCOMPARE(KieuVuaKhung::titleKey(Mode::vuaBeNgang), QStringLiteral("screen.fit.width"));
    }
};

// QTEST_APPLESS_MAIN suffices because only plain geometry values are computed.
QTEST_APPLESS_MAIN(VideoGeometryTest)
#include "video_geometry_test.moc"
