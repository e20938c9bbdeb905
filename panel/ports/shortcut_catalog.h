#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The catalogue of shortcuts that the remote screen window offers, and the names the user hid
// from it. The hidden names are stored as a set; names no longer in the catalogue stay stored
// but count for nothing. The application implements it over the remote window's catalogue and
// settings. Main thread.
class ShortcutCatalog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the shortcut catalogue")
    // Objects with titleKey and items, each item an object with nameKey, combo and available
    // (false where the host cannot carry the shortcut out); in catalogue order.
    Q_PROPERTY(QVariantList groups READ groups CONSTANT)
    Q_PROPERTY(QStringList disabled READ disabled NOTIFY disabledChanged)
    Q_PROPERTY(int totalCount READ totalCount CONSTANT)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY disabledChanged)

public:
    using QObject::QObject;

    virtual QVariantList groups() const = 0;
    virtual QStringList disabled() const = 0;
    virtual int totalCount() const = 0;
    // The catalogue's shortcuts that are not hidden.
    virtual int shownCount() const = 0;
    Q_INVOKABLE virtual void setEnabled(const QString& nameKey, bool enabled) = 0;
    // Shows every shortcut again.
    Q_INVOKABLE virtual void reset() = 0;

signals:
    void disabledChanged();
};

} // namespace ryn
