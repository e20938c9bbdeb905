#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// Self-updating as the settings page shows it: whether this build updates itself, the version
// it runs ("?" when the build names none) and the user's check. The application implements it
// over its update checker. Main thread.
class PanelUpdates : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the panel's updates")
    Q_PROPERTY(bool isSupported READ isSupported CONSTANT)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)

public:
    using QObject::QObject;

    virtual bool isSupported() const = 0;
    virtual QString currentVersion() const = 0;
    // Nothing without a running updater.
    Q_INVOKABLE virtual void checkForUpdates() = 0;
};

} // namespace ryn
