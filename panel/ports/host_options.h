#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// What the settings page changes and reads of this machine's host: the power manager (the wake
// card binds its observable properties), whether the stream server takes direct connections from
// the local network, the pairing server it starts with, the network interface by which others wake this machine, and the program's
// log file. The application implements it over its coordinator. Main thread.
class HostOptions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the host's options")
    // The coordinator's power manager, read by its own properties.
    Q_PROPERTY(QObject* power READ power CONSTANT)
    Q_PROPERTY(bool allowsDirectLAN READ allowsDirectLAN WRITE setAllowsDirectLAN NOTIFY allowsDirectLANChanged)
    // The pairing server's host that the pairing link starts with.
    Q_PROPERTY(QString defaultRelayHost READ defaultRelayHost CONSTANT)
    // The log file's path from the press that opens it until the log shows (or a moment has
    // passed); empty otherwise.
    Q_PROPERTY(QString openingLog READ openingLog NOTIFY openingLogChanged)
    // The log file's path while the last try to open it failed; empty otherwise.
    Q_PROPERTY(QString unopenedLog READ unopenedLog NOTIFY unopenedLogChanged)

public:
    using QObject::QObject;

    virtual QObject* power() const = 0;
    virtual bool allowsDirectLAN() const = 0;
    virtual void setAllowsDirectLAN(bool allowed) = 0;
    virtual QString defaultRelayHost() const = 0;
    // The interface as an object with ip and mac, or an empty one when there is none; asked anew
    // at each call.
    Q_INVOKABLE virtual QVariantMap primaryInterface() const = 0;
    // Opens the program's log file with the desktop's handler for it; nothing while a try runs.
    Q_INVOKABLE virtual void openLog() = 0;
    virtual QString openingLog() const = 0;
    virtual QString unopenedLog() const = 0;

signals:
    void allowsDirectLANChanged();
    void openingLogChanged();
    void unopenedLogChanged();
};

} // namespace ryn
