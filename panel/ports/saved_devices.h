#pragma once

#include "protocol/store/remote_device.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The book of saved machines as the remote panel keeps it. The application implements it over its
// device book; tests over a real book in temporary folders. Main thread.
class SavedDevices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the saved machines")

public:
    using QObject::QObject;

    // In the book's order: a new machine comes last, a renewed one keeps its place.
    virtual QList<RemoteDevice> devices() const = 0;
    // Stores the passcode under the ID's digits, then adds the machine, or renews the entry that
    // has its ID (taking the name unless it is empty); false, storing nothing, for an ID that is
    // not a valid one.
    virtual bool add(const QString& name, const QString& deviceID, const QString& passcode) = 0;
    // Drops the entry with its passcode and pinned key.
    virtual void remove(const QUuid& id) = 0;
    // Sends the machine's wake packets; whether any went out.
    virtual bool wake(const QString& deviceID) = 0;
    // Replaces the passcode stored for the machine.
    virtual void rememberPasscode(const QString& passcode, const QString& deviceID) = 0;

signals:
    void devicesChanged();
};

} // namespace ryn
