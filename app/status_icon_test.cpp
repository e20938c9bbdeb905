#include "app/status_icon.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace ryn;

namespace {

using State = RelayLink::State;

// A point of the 18-unit design as a pixel of an image `size` pixels square.
QPoint pixelAt(QPointF unit, int size)
{
    return QPoint(int(unit.x() * size / 18), int(unit.y() * size / 18));
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

bool white(const QColor& colour)
{
    return colour.red() >= 235 && colour.green() >= 235 && colour.blue() >= 235 && colour.alpha() >= 235;
}

QString describe(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha());
}

// The gradient's colour at a point of the design: from the first colour at the top left corner
// to the second at the bottom right.
QColor gradientAt(QPointF unit)
{
    const qreal t = std::clamp(((unit.x() - 0.5) + (unit.y() - 0.5)) / 34.0, 0.0, 1.0);
    return QColor::fromRgbF(float(0.30 + (0.45 - 0.30) * t), float(0.44 + (0.26 - 0.44) * t),
                            float(0.97 + (0.96 - 0.97) * t));
}

} // namespace

class StatusIconTest : public QObject {
    Q_OBJECT

private slots:
    void drawing_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<State>("state");
        for (const int size : {18, 22, 36}) {
            for (const State state : {State::off, State::connecting, State::online, State::failed})
                QTest::addRow("%d px, %s", size, QMetaEnum::fromType<State>().valueToKey(int(state))) << size << state;
        }
    }

    // The gradient square, the white pointer in its middle, and the status dot in its white ring at
    // the bottom right.
    void drawing()
    {
        QFETCH(int, size);
        QFETCH(State, state);
        const QImage image = StatusIcon::image(size, StatusIcon::dotColour(state));
        QCOMPARE(image.size(), QSize(size, size));

        // The dot's middle has the dot's colour, over the white ring where it is translucent.
        const QColor dot = StatusIcon::dotColour(state);
        const QColor expectedDot = QColor::fromRgbF(float(dot.redF() * dot.alphaF() + (1 - dot.alphaF())),
                                                    float(dot.greenF() * dot.alphaF() + (1 - dot.alphaF())),
                                                    float(dot.blueF() * dot.alphaF() + (1 - dot.alphaF())));
        const QColor middle = image.pixelColor(pixelAt({14.5, 14.5}, size));
        QVERIFY2(near(middle, expectedDot, 24), qPrintable(describe(middle)));

        // The white ring: a pixel between the dot and the square is white.
        bool ring = false;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const qreal radius = std::hypot((x + 0.5) * 18 / size - 14.5, (y + 0.5) * 18 / size - 14.5);
                ring = ring || (radius > 3.05 && radius < 3.95 && white(image.pixelColor(x, y)));
            }
        }
        QVERIFY(ring);

        // The gradient at its two ends: blue at the top left, violet towards the bottom right.
        for (const QPointF unit : {QPointF(4.5, 4.5), QPointF(9.5, 16.5)}) {
            const QPoint pixel = pixelAt(unit, size);
            const QPointF centre((pixel.x() + 0.5) * 18 / size, (pixel.y() + 0.5) * 18 / size);
            QVERIFY2(near(image.pixelColor(pixel), gradientAt(centre), 10),
                     qPrintable(describe(image.pixelColor(pixel)) + " at " + QString::number(unit.x())));
        }
        // The corners outside the rounded square stay clear.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);

        // The pointer is white and sits in the middle.
        int whiteInMiddle = 0;
        for (int y = size * 3 / 10; y < size * 7 / 10; ++y) {
            for (int x = size * 3 / 10; x < size * 7 / 10; ++x)
                whiteInMiddle += white(image.pixelColor(x, y)) ? 1 : 0;
        }
        QVERIFY2(whiteInMiddle >= size / 6, qPrintable(QString::number(whiteInMiddle)));
    }

    // A sheet of every state at the three sizes, and magnified, for a person to look at.
    void sheetForReview()
    {
        const QList<State> states{State::off, State::connecting, State::online, State::failed};
        QImage sheet(4 * 160, 160 + 36 + 16, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(QColor(48, 48, 48));
        QPainter painter(&sheet);
        for (int i = 0; i < states.size(); ++i) {
            const QImage large = StatusIcon::image(18, StatusIcon::dotColour(states[i]));
            painter.drawImage(QRect(i * 160 + 8, 8, 144, 144), large);
            int x = i * 160 + 8;
            for (const int size : {18, 22, 36}) {
                painter.drawImage(x, 160, StatusIcon::image(size, StatusIcon::dotColour(states[i])));
                x += size + 8;
            }
        }
        painter.end();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(sheet.save(folder + QStringLiteral("/status-icon.png")));
    }

    void dotColours()
    {
        QCOMPARE(StatusIcon::dotColour(State::online), QColor::fromRgbF(0.20f, 0.78f, 0.35f));
        QCOMPARE(StatusIcon::dotColour(State::connecting), QColor::fromRgbF(1.0f, 0.58f, 0.0f));
        QCOMPARE(StatusIcon::dotColour(State::failed), StatusIcon::dotColour(State::off));
        QCOMPARE(StatusIcon::dotColour(State::off).alphaF(), 0.85f);
    }

    // The application's icon is the same drawing without the dot.
    void applicationIconHasNoDot()
    {
        const QImage image = StatusIcon::image(36, std::nullopt);
        const QColor corner = image.pixelColor(pixelAt({14.5, 14.5}, 36));
        QVERIFY2(near(corner, gradientAt({14.5, 14.5}), 10), qPrintable(describe(corner)));
        const QPixmap pixmap = StatusIcon::icon(std::nullopt).pixmap(48);
        QCOMPARE(pixmap.size(), QSize(48, 48));
    }
};

QTEST_MAIN(StatusIconTest)
#include "status_icon_test.moc"
