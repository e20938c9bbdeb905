#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <memory>
#include <optional>

class QTcpSocket;
class QThread;
class QWebSocket;

namespace ryn::net {

class SessionCarrier;

// One session's connection to its peer, the same type over a TCP stream and over a WebSocket
// (one binary message per send and per read). The host's stream server and the viewer's client
// both speak through it. What it guarantees:
//
// - It lives on one thread, its home (a SerialQueue's thread or the main thread; it needs a
//   running event loop). State changes, read completions and send completions run there, always
//   from the event loop, never inside the call that asked for them.
// - `send`, `cancel`, `state` and the peer address may be used from any thread. Sends leave in
//   the order they were made, whatever thread made them; sends made while connecting wait.
// - One read is outstanding at a time. On a stream a read returns 1 to maxBytes bytes; on a
//   WebSocket it returns one whole message. After the last bytes a read reports `closed` (the peer
//   closed, or the transport failed, with the error), and every later read does so at once. A
//   reader may lend each read its buffer: the read appends to it, into its spare capacity where
//   that is enough, so a buffer handed round from read to read is filled without allocating.
// - A send's completion runs once: with true when all its bytes were handed to the kernel, with
//   false when the connection ended first. Bytes the peer does not read stay in the kernel's
//   buffers, then in the connection's own, so a peer that stops reading holds completions back.
// - On a stream, a send made while nothing waits ahead of it is handed to the kernel by the
//   calling thread at once; only what the kernel does not take waits for the home thread.
// - States run preparing -> ready -> failed or cancelled, each reported once. A transport the peer
//   closes is `failed`. `cancel` ends it from our side: the state reads cancelled at once, reads
//   report `closed`, later sends complete with false, and the transport closes once the earlier
//   sends have gone, or is cut after `lingerLimit` (what never went then completes with false).
// - The connection goes away once its last owner lets go (on its home thread).
class SessionConnection final : public QObject {
public:
    enum class State { preparing, ready, failed, cancelled };
    enum class Kind { tcp, webSocket };

    struct Received {
        QByteArray bytes;    // the lent buffer with the read's bytes after what it held
        qint64 count = 0;    // how many bytes the read appended
        bool closed = false; // no bytes will follow
        QString error;       // why, when the transport failed
    };

    // How long a cancelled connection may still hand its last sends to the kernel.
    static constexpr std::chrono::milliseconds lingerLimit{2000};

    using Ptr = std::shared_ptr<SessionConnection>;
    using StateHandler = std::function<void(State, const QString& error)>;
    using ReceiveHandler = std::function<void(Received)>;
    using SendCompletion = std::function<void(bool delivered)>;

    // Each is called on the thread where the socket lives; `home` (by default that thread)
    // becomes the connection's thread. An adopted socket may be connected or still connecting.
    // A WebSocket may come with binary messages that were read from it before the hand-over
    // (`received`, in order): the first reads give them. From the call on, the connection keeps
    // every binary message the socket reads, even before `start`.
    static Ptr connectTo(const QString& host, quint16 port, QThread* home = nullptr);
    static Ptr adopt(QTcpSocket* socket, QThread* home = nullptr);
    static Ptr adopt(QWebSocket* socket, QThread* home = nullptr, QList<QByteArray> received = {});

    ~SessionConnection() override;

    Kind kind() const { return kind_; }
    State state() const;
    // IPv4 peers of a dual-stack socket are given as IPv4. Null until connected.
    QHostAddress peerAddress() const;
    quint16 peerPort() const;

    // A handler set after the connection ended hears of its end at once.
    void setStateHandler(StateHandler handler);
    // Begins reporting (and connecting); a second start does nothing.
    void start();
    void receive(qint64 maxBytes, ReceiveHandler handler);
    void receive(qint64 maxBytes, QByteArray buffer, ReceiveHandler handler);
    void send(QByteArray bytes, SendCompletion completion = {});
    // As `send`, except that when the kernel takes every byte at once it returns true and
    // `completion` is never called: the bytes are already where a completion would report them.
    // For a caller that keeps its own account of what has not yet left.
    bool sendNow(QByteArray bytes, SendCompletion completion);
    void cancel();
    // Bytes of sends that the kernel has not taken yet: they wait in the connection's own buffers,
    // as many as the peer leaves unread. Any thread.
    qint64 unsentBytes() const { return unsent_.load(); }
    // Bytes of the transport the peer has acknowledged so far: those the kernel took, less those it
    // still holds unacknowledged. Nothing where the transport does not tell, before the
    // connection is ready or once it has ended. Any thread.
    std::optional<qint64> acknowledgedBytes() const;
    // WebSocket messages above this size end the connection; streams ignore it.
    void setMaxMessageSize(qint64 bytes);

private:
    struct Outgoing {
        QByteArray bytes;
        SendCompletion completion;
    };
    struct InFlight {
        qint64 doneAt; // the value of written_ at which the send has reached the kernel
        qint64 size;   // its bytes, counted in unsent_ until then
        SendCompletion completion;
    };
    struct PendingRead {
        qint64 maxBytes;
        QByteArray buffer;
        qint64 count; // bytes the read has appended to the buffer
        ReceiveHandler handler;
    };

    SessionConnection(std::unique_ptr<SessionCarrier> carrier, Kind kind, QThread* home);
    static Ptr make(std::unique_ptr<SessionCarrier> carrier, Kind kind, QThread* home);

    static void release(SessionConnection* connection);
    void post(std::function<void()> task);
    bool isEnded() const; // under lock_
    void notePeer();      // under lock_
    void begin();
    void becomeReady();
    void transportEnded(const QString& error);
    void report(State state, const QString& error);
    // True when the kernel took every byte at once; otherwise `completion` is taken.
    bool writeOrQueue(QByteArray bytes, SendCompletion& completion);
    void drainOutbox();
    void bytesWritten(qint64 bytes);
    void startRead(PendingRead read);
    void deliverInput();
    void failSends();

    const Kind kind_;
    const std::unique_ptr<SessionCarrier> carrier_;

    mutable QMutex lock_;
    State state_ = State::preparing;
    QString error_;
    bool started_ = false;
    bool drainPosted_ = false;
    // Sends wait in the outbox or in the carrier's buffer: later ones must wait behind them.
    bool carrierBusy_ = false;
    bool endReported_ = false;
    StateHandler stateHandler_;
    std::deque<Outgoing> outbox_;
    std::atomic<qint64> unsent_ = 0;
    // Every byte the kernel took, whichever way it was handed.
    std::atomic<qint64> kernelTook_ = 0;
    QHostAddress peerAddress_;
    quint16 peerPort_ = 0;

    // Home thread only.
    bool transportEnded_ = false;
    QString endError_;
    qint64 written_ = 0;
    bool draining_ = false; // drainOutbox holds sends that are not yet in the carrier
    std::deque<InFlight> inFlight_;
    std::optional<PendingRead> pendingRead_;
    bool wasReady_ = false;      // the transport was connected: it may be read
    bool insideReceive_ = false; // a read found now waits for the event loop to be handed over
};

} // namespace ryn::net
