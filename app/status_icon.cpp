/*
 * Draws the program's icon into an image of any pixel size by scaling the painter so the 18-unit
 * design fills the image, then painting the gradient square, the centred pointer glyph and, when a
 * colour is given, the status dot over a white ring. The icon engine keeps only the optional dot
 * colour and redraws through image() at the smaller side of whatever size Qt asks for, so the icon
 * is drawn afresh at each size rather than scaled from one bitmap.
 */
#include "app/status_icon.h"

#include "resources/ui/symbol_table.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace ryn {

namespace {

// The design's own unit square, and its parts in it (the y axis points down).
constexpr qreal design = 18;
// The square spans 0.5 to 17.5, leaving half a unit on each side so its antialiased edge is not
// cut by the image border.
constexpr QRectF square(0.5, 0.5, design - 1, design - 1);
constexpr qreal cornerRadius = 0.28 * design;
constexpr qreal glyphSize = 0.56 * design;
// Both circles are centred at 14.5: the dot has radius 3 and the ring radius 4, so one unit of
// white shows around the dot; the ring reaches 18.5 and is cut by the image's edge.
constexpr QRectF dotRect(design - 6.5, design - 6.5, 6, 6);
constexpr QRectF ringRect(design - 7.5, design - 7.5, 8, 8);

const QColor gradientStart = QColor::fromRgbF(0.30f, 0.44f, 0.97f);
const QColor gradientEnd = QColor::fromRgbF(0.45f, 0.26f, 0.96f);

void drawSquare(QPainter& painter)
{
    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    gradient.setColorAt(0, gradientStart);
    gradient.setColorAt(1, gradientEnd);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(square, cornerRadius, cornerRadius);
}

// The pointer, from the icon font, white and centred.
void drawPointer(QPainter& painter, int size)
{
    const QString glyph = SymbolTable::glyph(QStringLiteral("cursorarrow.rays"));
    if (glyph.isEmpty())
        return;
    QFont font(QStringLiteral("Material Icons"));
    // The glyph's pixel size follows the image: at 36 pixels, 0.56 × 18 × 36 / 18 ≈ 20.2, so 20
    // pixels; at least 1 for tiny images.
    font.setPixelSize(std::max(1, qRound(glyphSize * size / design)));
    painter.save();
    // The font size is already in image pixels, so the painter's design scale must not enlarge it
    // a second time.
    painter.resetTransform();
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, glyph);
    painter.restore();
}

void drawDot(QPainter& painter, const QColor& colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(ringRect);
    // The ring stays white under a translucent dot.
    painter.setBrush(colour);
    painter.drawEllipse(dotRect);
}

class StatusIconEngine final : public QIconEngine {
public:
    explicit StatusIconEngine(std::optional<QColor> dot) : dot_(dot) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        // A square image at the shorter side, which drawImage then stretches to fill the rect.
        painter->drawImage(rect, StatusIcon::image(std::min(rect.width(), rect.height()), dot_));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        return QPixmap::fromImage(StatusIcon::image(std::min(size.width(), size.height()), dot_));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }
    QIconEngine* clone() const override { return new StatusIconEngine(dot_); }

private:
    const std::optional<QColor> dot_;
};

} // namespace

// Off and failed fall through to the same dark dot at alpha 0.85, which the white ring shows
// through.
QColor StatusIcon::dotColour(RelayLink::State state)
{
    switch (state) {
    case RelayLink::State::online:
        return QColor::fromRgbF(0.20f, 0.78f, 0.35f);
    case RelayLink::State::connecting:
        return QColor::fromRgbF(1.0f, 0.58f, 0.0f);
    case RelayLink::State::off:
    case RelayLink::State::failed:
        break;
    }
    return QColor::fromRgbF(0.11f, 0.11f, 0.12f, 0.85f);
}

QImage StatusIcon::image(int size, std::optional<QColor> dot)
{
    // A zero or negative size still gives a one-pixel image rather than a null one.
    QImage image(std::max(1, size), std::max(1, size), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // From here on, drawing is in design units: at 22 pixels one unit is 22 / 18 ≈ 1.22 pixels.
    painter.scale(image.width() / design, image.height() / design);
    drawSquare(painter);
    drawPointer(painter, image.width());
    if (dot)
        drawDot(painter, *dot);
    return image;
}

QIcon StatusIcon::icon(std::optional<QColor> dot)
{
    return QIcon(new StatusIconEngine(dot));
}

} // namespace ryn
