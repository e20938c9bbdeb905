#pragma once

#include "platform/process/tied_process.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace ryn::test {

// A browser's side of WebRTC data channels in a process of its own: aiortc run by Debian's
// python3, or Debian's Chromium driven by playwright-core. Both speak JSON lines: commands and the
// link's signals in, the peer's signals and what it saw out (pairing/testing/aiortc_peer.py). The
// process may run inside a network namespace. Used from the test's main thread, whose event loop
// reads the peer; signals for the peer may be delivered from any thread.
class RtcPeerProcess {
public:
    enum class Kind { aiortc, chromium };

    // Why this kind of peer cannot run here, or nothing when it can.
    static std::optional<QString> unavailable(Kind kind);

    // `netns` empty: the peer runs in the test's own network namespace.
    explicit RtcPeerProcess(Kind kind, const QString& netns = QString());
    ~RtcPeerProcess();

    RtcPeerProcess(const RtcPeerProcess&) = delete;
    RtcPeerProcess& operator=(const RtcPeerProcess&) = delete;

    bool start();

    // A command ({"op": ...}) for peer number `peer`.
    void command(const QString& op, int peer = 0);
    // A signal from the link for peer number `peer`; callable from any thread.
    void deliver(const QByteArray& signal, int peer = 0);
    // Stops the whole process, as a browser that stops reading would, or lets it go on. An aiortc
    // peer outside a namespace only: otherwise the process is not the one that reads.
    void setReading(bool reading);

    // The peer's signals, for the link; on the main thread.
    std::function<void(int peer, const QByteArray& signal)> onSignal;

    // What peer number `peer` reported ("open", "message", "close", ...), in order.
    QList<QJsonObject> events(int peer = 0) const;
    int count(const QString& event, int peer = 0) const;
    QList<int> messageSizes(int peer = 0) const;
    // Candidates the peer sent on their own, after its offer.
    int candidatesSent(int peer = 0) const;

private:
    void readLines();
    void write(QJsonObject message, int peer);

    const Kind kind_;
    const QString netns_;
    TiedProcess process_;
    QList<QJsonObject> received_; // the peer's events and candidates

};

} // namespace ryn::test
