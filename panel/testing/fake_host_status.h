#pragma once

#include "base/testing/call_recorder.h"
#include "panel/ports/host_status.h"

#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace ryn::test {

// The host's status for tests: the test presets what the server, its viewer and the identity
// show, and the fake records each operation ("start", "stop", "kickGuest", "newPasscode").
// Start and stop turn `running` as the server does; a new passcode is "246 813". The code is
// read only through `groupedPasscode`, which counts its reads.
class FakeHostStatus : public HostStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList calls READ callNames NOTIFY callsChanged)
    Q_PROPERTY(int passcodeReads READ passcodeReads NOTIFY callsChanged)

public:
    explicit FakeHostStatus(QObject* parent = nullptr);

    bool running() const override { return value("running").toBool(); }
    QString clientDescription() const override { return value("clientDescription").toString(); }
    QDateTime clientSince() const override { return value("clientSince").toDateTime(); }
    bool clientViaRelay() const override { return value("clientViaRelay").toBool(); }
    QString message() const override { return value("message").toString(); }
    int port() const override { return value("port").toInt(); }
    qint64 framesSent() const override { return value("framesSent").toLongLong(); }
    qint64 bytesSent() const override { return value("bytesSent").toLongLong(); }
    QString qualityNote() const override { return value("qualityNote").toString(); }
    QString sentPicture() const override { return value("sentPicture").toString(); }
    QString deviceID() const override { return value("deviceID").toString(); }
    QString groupedID() const override;
    QString groupedPasscode() const override;

    void start() override;
    void stop() override;
    void kickGuest() override;
    void newPasscode() override;

    // Sets the named values (the properties' names, and "passcode") and tells of the change.
    Q_INVOKABLE void preset(const QVariantMap& values);
    QStringList callNames() const { return calls.names(); }
    int passcodeReads() const { return passcodeReads_; }

    CallRecorder calls;

signals:
    void callsChanged() const;

private:
    QVariant value(const char* name) const { return values_.value(QString::fromLatin1(name)); }
    void record(const QString& call);

    QVariantMap values_;
    mutable int passcodeReads_ = 0;
};

} // namespace ryn::test
