#pragma once

#include "platform/process/tied_process.h"

#include <QString>
#include <QTemporaryDir>

namespace ryn::test {

// A private D-Bus daemon for one test program, listening in a temporary folder and allowing
// anything, so a test can own well-known names such as systemd-logind's. Every wait is bounded;
// the destructor stops it.
class DBusDaemonSession {
public:
    DBusDaemonSession() = default;
    ~DBusDaemonSession();

    DBusDaemonSession(const DBusDaemonSession&) = delete;
    DBusDaemonSession& operator=(const DBusDaemonSession&) = delete;

    bool start();
    const QString& address() const { return address_; }
    const QString& failure() const { return failure_; }

private:
    QTemporaryDir folder_;
    TiedProcess daemon_;
    QString address_;
    QString failure_;
};

} // namespace ryn::test
