#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

#include <optional>

namespace ryn::bench {

// The host half running as a process of its own (the session program with --host-only), with
// the folders and display it is given. It can be killed and started again on the same port with
// the same identity, as a host that crashed and came back.
class HostProcess {
public:
    struct Setup {
        QString program;
        QByteArray display;
        // The host's home, with its XDG data, config, state and cache folders inside: its
        // identity, defaults, log and received files stay there.
        QString folder;
        // 0 lets the system choose; a restart keeps the port the first start got.
        quint16 port = 0;
        // The pairing server it registers with, and a PEM file of authorities it also trusts
        // (a test's own); empty for none.
        QString pairingHost;
        QString trustedCA;
    };

    explicit HostProcess(Setup setup);
    ~HostProcess();

    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Starts the host and waits (bounded) until it serves; false when it did not.
    bool start();
    // Ends it at once, as a crash would; waits until it is gone.
    void kill();
    // Sends it the signals in turn, the given time apart, and waits (bounded) until it is gone:
    // its exit code, or nothing when it did not exit by itself in time.
    std::optional<int> stop(const QList<int>& signalNumbers, int apartMs);

    quint16 port() const { return setup_.port; }
    const QString& machineID() const { return machineID_; }
    const QString& passcode() const { return passcode_; }
    // Where the host puts the files a viewer sends, inside its home.
    QString downloadFolder() const;
    // Processor time the running host has used so far, user and system, in seconds.
    double cpuSeconds() const;
    // The most memory the running host has held resident so far, in megabytes.
    double peakResidentMegabytes() const;

private:
    bool readServingLine();

    Setup setup_;
    QProcess process_;
    QString machineID_;
    QString passcode_;
};

} // namespace ryn::bench
