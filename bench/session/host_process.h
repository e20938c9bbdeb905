#pragma once

#include "platform/process/tied_process.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QString>

#include <optional>
#include <vector>

namespace ryn::bench {

// One video frame as the host sent it: its time stamp, and the media times the encoder handed it
// over and it was handed to the connection, in seconds.
struct SentFrame {
    qint64 pts = 0;
    double encodedAt = 0;
    double sentAt = 0;
};

// One picture as the host's capture took it: its time stamp, when the capture began it, and the
// media time the capture handed it over, in seconds.
struct CapturedPicture {
    qint64 pts = 0;
    double handedAt = 0;
};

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
        // More of the program's options ("--pairing", the server).
        QStringList arguments;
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
    // Every video frame the host has sent so far, in the order it sent them.
    std::vector<SentFrame> sentFrames() const;
    // Every picture the host's capture has handed over so far, in the order it took them.
    std::vector<CapturedPicture> capturedPictures() const;
    // The lines of the host's log stamped `from` on. The stamps are whole seconds of UTC: lines of
    // the second `from` falls in count.
    QStringList logSince(const QDateTime& from) const;

private:
    bool readServingLine();
    QString sentStampsFile() const;
    QString capturedStampsFile() const;

    Setup setup_;
    TiedProcess process_;
    QString machineID_;
    QString passcode_;
};

} // namespace ryn::bench
