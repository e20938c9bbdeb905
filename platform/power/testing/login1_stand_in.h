#pragma once

#include "base/file_descriptor.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>

#include <memory>

namespace ryn::test {

// systemd-logind's manager object, as much of it as the power layer uses, on a test's own bus.
// Inhibit hands out the write end of a pipe and keeps the read end, as logind does, so the test
// sees the lock let go as the end of that pipe; the sleep notice is sent when the test says.
class Login1StandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
    Q_PROPERTY(bool IdleHint MEMBER idleHint)
    Q_PROPERTY(qulonglong IdleSinceHintMonotonic MEMBER idleSinceMonotonic)

public:
    struct Inhibition {
        QString what;
        QString who;
        QString why;
        QString mode;
        FileDescriptor readEnd;

        // The holder closed its end.
        bool released() const;
    };

    ~Login1StandIn() override;

    // Connects to the bus at `address` and takes logind's name there.
    bool start(const QString& address);
    void sendPrepareForSleep(bool start);

    const QList<std::shared_ptr<Inhibition>>& inhibitions() const { return inhibitions_; }

    // Answers every Inhibit with an error while set.
    bool refuse = false;
    bool idleHint = false;
    qulonglong idleSinceMonotonic = 0;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);

signals:
    void PrepareForSleep(bool start);

private:
    QString connectionName_;
    QList<std::shared_ptr<Inhibition>> inhibitions_;
};

} // namespace ryn::test
