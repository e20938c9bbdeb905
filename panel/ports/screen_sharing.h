#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The system's own screen-sharing service as the host panel switches it. The application
// implements it over its system services. Main thread.
class ScreenSharing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the screen-sharing switch")
    Q_PROPERTY(bool on READ on NOTIFY changed)
    // A switch is under way.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // Why the last switch failed; empty when it did not.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // Whether this desktop has a settings page for the service to open.
    Q_PROPERTY(bool canOpenSettings READ canOpenSettings NOTIFY changed)

public:
    using QObject::QObject;

    virtual bool on() const = 0;
    virtual bool busy() const = 0;
    virtual QString message() const = 0;
    virtual bool canOpenSettings() const = 0;

    // Returns at once; `busy` until the switch is done.
    Q_INVOKABLE virtual void setOn(bool on) = 0;
    Q_INVOKABLE virtual void openSettings() = 0;

signals:
    void changed();
};

} // namespace ryn
