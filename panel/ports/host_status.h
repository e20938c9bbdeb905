#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// This machine as a host, as the host panel shows it: the stream server's state, its current
// viewer and what was sent to it, and the identity a viewer needs. The application implements it
// over its stream server; tests use a fake. Every property tells of its changes through `changed`.
// Main thread.
class HostStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the host's status")
    Q_PROPERTY(bool running READ running NOTIFY changed)
    // Empty while no viewer is connected.
    Q_PROPERTY(QString clientDescription READ clientDescription NOTIFY changed)
    // Invalid when unknown.
    Q_PROPERTY(QDateTime clientSince READ clientSince NOTIFY changed)
    Q_PROPERTY(bool clientViaRelay READ clientViaRelay NOTIFY changed)
    // The server's last status or error text; empty for none.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(int port READ port NOTIFY changed)
    Q_PROPERTY(qint64 framesSent READ framesSent NOTIFY changed)
    Q_PROPERTY(qint64 bytesSent READ bytesSent NOTIFY changed)
    Q_PROPERTY(QString qualityNote READ qualityNote NOTIFY changed)
    // The size and rate of the pictures sent now; empty before the first.
    Q_PROPERTY(QString sentPicture READ sentPicture NOTIFY changed)
    // The machine ID as stored, digits only; empty until one was assigned.
    Q_PROPERTY(QString deviceID READ deviceID NOTIFY changed)
    // The ID in three groups of three when it has nine characters, else as stored.
    Q_PROPERTY(QString groupedID READ groupedID NOTIFY changed)
    // The passcode in two groups of three when it has six characters, else as stored. The code is
    // read only when it is to be shown.
    Q_PROPERTY(QString groupedPasscode READ groupedPasscode NOTIFY changed)

public:
    using QObject::QObject;

    virtual bool running() const = 0;
    virtual QString clientDescription() const = 0;
    virtual QDateTime clientSince() const = 0;
    virtual bool clientViaRelay() const = 0;
    virtual QString message() const = 0;
    virtual int port() const = 0;
    virtual qint64 framesSent() const = 0;
    virtual qint64 bytesSent() const = 0;
    virtual QString qualityNote() const = 0;
    virtual QString sentPicture() const = 0;
    virtual QString deviceID() const = 0;
    virtual QString groupedID() const = 0;
    virtual QString groupedPasscode() const = 0;

    Q_INVOKABLE virtual void start() = 0;
    Q_INVOKABLE virtual void stop() = 0;
    // Ends the current viewer's session.
    Q_INVOKABLE virtual void kickGuest() = 0;
    // Draws and stores a new passcode.
    Q_INVOKABLE virtual void newPasscode() = 0;

signals:
    void changed();
};

} // namespace ryn
