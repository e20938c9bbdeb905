#pragma once

#include "platform/net/session_connection.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;
class QWebSocket;

namespace ryn {

class SerialQueue;

// One WebSocket of a client of the pairing server: the host's control link and session pipes, the
// viewer's call, wait and join. Made unstarted (RelayDialer::makeConnection); the owner sets a state
// handler and starts it on its SerialQueue, where the socket lives and every report arrives.
//
// - States run preparing -> ready -> failed (with a text) or cancelled, each reported once, always
//   from the queue's event loop, never inside the call that caused it.
// - TLS goes through Qt's OpenSSL backend with the default configuration and the peer's
//   certificate and host name verified; a certificate error fails the socket with its text, and
//   nothing is sent before the socket is ready.
// - One receive is outstanding at a time and gives one whole message; a close frame from the
//   server comes as `close` (with its reason), apart from the end of a socket that failed or was
//   cancelled (`ended`), which every later receive gives at once.
// - Messages above maxMessage end the socket. After `sendJoin` the socket is a session pipe: the
//   limit is the session's frame, and binary messages are kept aside for `handOver` from that
//   moment, so those that arrive with the server's "ok" are not lost.
// - `sendJson`, `sendJoin`, `receive` and `cancel` may be called from any thread once started.
class PairingSocket : public std::enable_shared_from_this<PairingSocket> {
public:
    enum class State { preparing, ready, failed, cancelled };

    struct Received {
        enum class Kind { text, binary, close, ended };

        Kind kind = Kind::ended;
        QByteArray content; // the message; for a close, the server's reason
        QString error;      // for `ended`: why the socket failed, or "cancelled"

        // The content as a JSON object: nothing unless this is a text or binary message that
        // parses as one.
        std::optional<QJsonObject> object() const;
    };

    using Ptr = std::shared_ptr<PairingSocket>;
    using StateHandler = std::function<void(State, const QString& error)>;
    using ReceiveHandler = std::function<void(Received)>;

    // Largest message a control link, call or wait takes.
    static constexpr qint64 maxMessage = 64 * 1024;
    // Unread messages beyond this many bytes end the socket; so do binary messages beyond
    // maxPipeBacklog kept for a hand-over that does not come.
    static constexpr qint64 maxUnread = 1024 * 1024;
    static constexpr qint64 maxPipeBacklog = 32 * 1024 * 1024;

    static Ptr make(const QUrl& url);
    // A socket that fails with `reason` as soon as it starts: for a server that is not to be
    // dialled at all.
    static Ptr failing(const QString& reason);
    ~PairingSocket();

    PairingSocket(const PairingSocket&) = delete;
    PairingSocket& operator=(const PairingSocket&) = delete;

    const QUrl& url() const { return url_; }

    // Before start.
    void setStateHandler(StateHandler handler);
    // Once; a cancel that came before makes it report only `cancelled`.
    void start(SerialQueue& queue);

    // One compact JSON object in one text message, while ready; dropped otherwise.
    void sendJson(const QJsonObject& object);
    // Sends the join of a session pipe and makes this socket the pipe (see above).
    void sendJoin(const QJsonObject& join);
    void receive(ReceiveHandler handler);
    // Closes the socket and reports `cancelled`, unless it ended or was handed over before.
    void cancel();

    // On the queue, once the pipe's join is answered: the socket as a session connection living on
    // `home`, whose first reads are every binary message that came since the join. Nothing unless
    // the socket is a joined pipe and still open. This object reports nothing afterwards.
    // `farSideHeard` runs once when the pipe's first binary message from the other side has come:
    // at once (on the queue) when one came before the hand-over, otherwise on `home`'s thread.
    net::SessionConnection::Ptr handOver(QThread* home, std::function<void()> farSideHeard = {});

private:
    PairingSocket(const QUrl& url, const QString& refusal);

    void post(std::function<void()> task);
    void begin();
    void connectSignals();
    void take(Received message);
    void keepForPipe(const QByteArray& message);
    void fail(const QString& error);
    void socketGone();
    void end(State state, const QString& error);
    void report(State state, const QString& error);
    void deliver();

    const QUrl url_;
    const QString refusal_; // why it is not to be dialled; empty when it is

    QMutex lock_;
    StateHandler stateHandler_;
    SerialQueue* queue_ = nullptr;
    bool cancelledBeforeStart_ = false;

    // The queue's thread only.
    QWebSocket* socket_ = nullptr;
    std::vector<QMetaObject::Connection> connections_;
    bool ended_ = false;
    bool closing_ = false; // we closed it
    bool serverClosed_ = false;
    bool joined_ = false;
    QString certificateError_;
    std::deque<Received> inbox_;
    qint64 unread_ = 0;
    std::optional<ReceiveHandler> waiting_;
    QList<QByteArray> pipe_;
    qint64 pipeBytes_ = 0;
};

} // namespace ryn
