/*
 * Runs an external WebRTC peer as a child process: a Python aiortc script or a Node script,
 * optionally inside a network namespace. Both sides talk with one compact JSON object per line,
 * each tagged with a "peer" number, so one process can serve several peers. Lines the peer writes
 * that carry "kind" are signals; they go to onSignal with the peer field removed. Lines that carry
 * "event", and ice signals too, are kept in received_. The query methods filter received_ by peer
 * number.
 */
#include "pairing/testing/rtc_peer_process.h"

#include "tools/browser-viewer/testing/browser_page.h"

#include <QJsonDocument>
#include <QStandardPaths>

#include <csignal>

namespace ryn::test {

namespace {

// Debian's own interpreter: one earlier on PATH may not see Debian's python3-aiortc.
const QString debianPython = QStringLiteral("/usr/bin/python3");

QString aiortcPeer()
{
    return QStringLiteral(RYN_SOURCE_DIR "/pairing/testing/aiortc_peer.py");
}

QString chromiumPeer()
{
    return QStringLiteral(RYN_SOURCE_DIR "/tools/browser-viewer/testing/chromium_peer.mjs");
}

// A missing or non-numeric peer reads as peer 0.
int peerOf(const QJsonObject& message)
{
    return message.value(u"peer").toInt(0);
}

} // namespace

std::optional<QString> RtcPeerProcess::unavailable(Kind kind)
{
    if (kind == Kind::aiortc) {
        TiedProcess probe;
        probe.start(debianPython, {"-c", "import aiortc"});
        // A timeout, a crash or a nonzero exit all count as unavailable and return the reason
        // text.
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return QStringLiteral("Debian's python3-aiortc is not installed (scripts/setup installs it)");
        return std::nullopt;
    }
    return chromiumUnavailable();
}

RtcPeerProcess::RtcPeerProcess(Kind kind, const QString& netns) : kind_(kind), netns_(netns)
{
    // stderr goes straight to ours, so only stdout is parsed as JSON lines.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_, [this] { readLines(); });
}

RtcPeerProcess::~RtcPeerProcess()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // The end of its input ends the peer; a peer that does not go is ended.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool RtcPeerProcess::start()
{
    QStringList command = kind_ == Kind::aiortc ? QStringList{debianPython, aiortcPeer()}
                                                : QStringList{QStandardPaths::findExecutable(QStringLiteral("node")), chromiumPeer()};
    if (!netns_.isEmpty())
        command = QStringList{"ip", "netns", "exec", netns_} + command;
    process_.start(command.takeFirst(), command);
    return process_.waitForStarted(10000);
}

void RtcPeerProcess::command(const QString& op, int peer)
{
    write(QJsonObject{{"op", op}}, peer);
}

void RtcPeerProcess::deliver(const QByteArray& signal, int peer)
{
    QJsonObject message = QJsonDocument::fromJson(signal).object();
    // Link callbacks may come from other threads, so the write is queued onto process_'s own
    // thread. A signal that does not parse as an object is sent as an empty object carrying only
    // the peer number.
    QMetaObject::invokeMethod(&process_, [this, message, peer] { write(message, peer); }, Qt::QueuedConnection);
}

void RtcPeerProcess::setReading(bool reading)
{
    ::kill(pid_t(process_.processId()), reading ? SIGCONT : SIGSTOP);
}

void RtcPeerProcess::write(QJsonObject message, int peer)
{
    message.insert(u"peer", peer);
    // Each message is terminated by a newline because the peer reads one line per message.
    process_.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

void RtcPeerProcess::readLines()
{
    // Only complete lines are read; a partial line waits for the next readyRead.
    while (process_.canReadLine()) {
        const QJsonObject message = QJsonDocument::fromJson(process_.readLine()).object();
        if (message.contains(u"kind")) {
            // Ice signals are also kept, so candidatesSent can count them; other kinds are only
            // forwarded.
            if (message.value(u"kind") == QLatin1StringView("ice"))
                received_.append(message);
            QJsonObject signal = message;
            signal.remove(u"peer");
            if (onSignal)
                onSignal(peerOf(message), QJsonDocument(signal).toJson(QJsonDocument::Compact));
        } else if (message.contains(u"event")) {
            received_.append(message);
        }
    }
}

QList<QJsonObject> RtcPeerProcess::events(int peer) const
{
    QList<QJsonObject> selected;
    for (const QJsonObject& message : received_)
        if (peerOf(message) == peer && message.contains(u"event"))
            selected.append(message);
    return selected;
}

int RtcPeerProcess::count(const QString& event, int peer) const
{
    int found = 0;
    for (const QJsonObject& message : events(peer))
        found += message.value(u"event").toString() == event;
    return found;
}

QList<int> RtcPeerProcess::messageSizes(int peer) const
{
    QList<int> sizes;
    for (const QJsonObject& message : events(peer))
        if (message.value(u"event").toString() == u"message")
            sizes.append(message.value(u"size").toInt());
    return sizes;
}

int RtcPeerProcess::candidatesSent(int peer) const
{
    int found = 0;
    for (const QJsonObject& message : received_)
        found += peerOf(message) == peer && message.value(u"kind") == QLatin1StringView("ice");
    return found;
}

} // namespace ryn::test
