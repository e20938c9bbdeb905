#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// One Boolean view preference of the panel, kept in the installed user defaults under `key`: it
// reads `defaultValue` while the key was never written or holds a value of another type. Every
// StoredFlag of the same key follows a toggle of any of them, and all read again when the
// defaults are replaced.
class StoredFlag : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY valueChanged)
    Q_PROPERTY(bool defaultValue READ defaultValue WRITE setDefaultValue NOTIFY valueChanged)
    Q_PROPERTY(bool value READ value NOTIFY valueChanged)

public:
    explicit StoredFlag(QObject* parent = nullptr);

    QString key() const { return key_; }
    void setKey(const QString& key);
    bool defaultValue() const { return defaultValue_; }
    void setDefaultValue(bool value);

    bool value() const;
    // Reads the stored value and stores its negation.
    Q_INVOKABLE void toggle();

signals:
    void valueChanged();

private:
    QString key_;
    bool defaultValue_ = false;
};

} // namespace ryn
