/*
 * Paints the application's window icon inside a rounded clip. Changing the radius repaints the
 * item.
 */
#include "panel/application_icon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

namespace ryn {

ApplicationIcon::ApplicationIcon(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ApplicationIcon::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, radius_))
        return;
    radius_ = radius;
    emit radiusChanged();
    update();
}

bool ApplicationIcon::available() const
{
    return !QGuiApplication::windowIcon().isNull();
}

void ApplicationIcon::paint(QPainter* painter)
{
    const QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        return;
    const QRectF area = boundingRect();
    // The pixmap is asked for in device pixels, so a 64×64 item at ratio 2 requests 128×128. It is
    // then drawn into the logical rect so it stays sharp.
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QPixmap pixmap = icon.pixmap((area.size() * scale).toSize());
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath outline;
    // A radius of 0 gives square corners.
    outline.addRoundedRect(area, radius_, radius_);
    painter->setClipPath(outline);
    painter->drawPixmap(area, pixmap, QRectF(pixmap.rect()));
}

} // namespace ryn
