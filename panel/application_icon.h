#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The application's own icon (the one its windows carry), drawn to the item's size with its
// corners rounded by `radius`. `available` is false while the application has none, and then
// nothing is drawn, so that a placeholder can show through.
class ApplicationIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    explicit ApplicationIcon(QQuickItem* parent = nullptr);

    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    bool available() const;

    void paint(QPainter* painter) override;

signals:
    void radiusChanged();

private:
    qreal radius_ = 0;
};

} // namespace ryn
