/*
 * Wraps one QWebSocket so that all of its work happens on a SerialQueue. start records the queue
 * and posts begin, which opens the socket and wires its signals to take, keepForPipe, fail and
 * socketGone. Incoming messages wait in inbox_ until deliver pairs one with the single waiting
 * receive handler, and state changes go out through report; both post their callbacks to the
 * queue, guarded by a weak pointer. end runs at most once and leaves an ended entry that later
 * receives keep getting. handOver detaches the live socket and the binary messages kept since the
 * join into a SessionConnection.
 */
#include "pairing/pairing_socket.h"

#include "base/serial_queue.h"
#include "platform/net/tls_backend.h"
#include "protocol/session/stream_message.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringList>
#include <QWebSocket>

namespace ryn {

namespace {

// A session pipe carries one frame of the session per message.
constexpr qint64 pipeMessageLimit = qint64(StreamMessage::maxLength) + 4;

// Every cancelled end carries this exact text, whether the cancel came before start or after.
const QString cancelledText = QStringLiteral("cancelled");

// The codes Qt closes with itself when the server broke the protocol (a message too large, text
// that is not UTF-8, a malformed frame): the socket failed, the server did not close it.
bool isOwnProtocolClose(QWebSocketProtocol::CloseCode code)
{
    // socketGone checks these codes only when serverClosed_ is set, because Qt's own closes also
    // pass through aboutToClose without closing_ being set.
    return code == QWebSocketProtocol::CloseCodeProtocolError || code == QWebSocketProtocol::CloseCodeWrongDatatype
        || code == QWebSocketProtocol::CloseCodeTooMuchData;
}

void limitMessages(QWebSocket& socket, qint64 bytes)
{
    // Whole messages and single frames get the same bound. sendJoin calls this again to widen both
    // to the pipe's limit.
    socket.setMaxAllowedIncomingMessageSize(quint64(bytes));
    socket.setMaxAllowedIncomingFrameSize(quint64(bytes));
}

QString certificateErrorText(const QList<QSslError>& errors)
{
    // An empty list gives an empty string, which the error handlers read as no certificate error.
    QStringList texts;
    for (const QSslError& error : errors)
        texts << error.errorString();
    return texts.join(QStringLiteral("; "));
}

// Sockets of this kind live on queues: the TLS backend is set up on the main thread first.
void setUpTlsAtStart()
{
    net::setUpTlsBackend();
}

} // namespace

// Runs setUpTlsAtStart once the QCoreApplication is constructed, before any queue thread creates a
// socket.
Q_COREAPP_STARTUP_FUNCTION(setUpTlsAtStart)

std::optional<QJsonObject> PairingSocket::Received::object() const
{
    // Close and ended entries never give an object, even when a close reason happens to be JSON.
    if (kind != Kind::text && kind != Kind::binary)
        return std::nullopt;
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &parse);
    // Valid JSON that is not an object, such as an array, also gives nothing.
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

PairingSocket::Ptr PairingSocket::make(const QUrl& url)
{
    // An empty refusal makes begin dial the URL.
    return Ptr(new PairingSocket(url, QString()));
}

PairingSocket::Ptr PairingSocket::failing(const QString& reason)
{
    // The empty URL is never opened: begin ends with failed and this reason before creating a
    // QWebSocket.
    return Ptr(new PairingSocket(QUrl(), reason));
}

PairingSocket::PairingSocket(const QUrl& url, const QString& refusal) : url_(url), refusal_(refusal) {}

PairingSocket::~PairingSocket()
{
    // The connections are cut first so that no handler runs while the socket waits for its
    // deferred deletion.
    for (const QMetaObject::Connection& connection : connections_)
        QObject::disconnect(connection);
    // The socket lives on the queue's thread and goes from there, sending its close frame.
    if (socket_)
        socket_->deleteLater();
}

void PairingSocket::setStateHandler(StateHandler handler)
{
    // Taken under the lock because report copies the handler under the same lock.
    QMutexLocker lock(&lock_);
    stateHandler_ = std::move(handler);
}

void PairingSocket::start(SerialQueue& queue)
{
    {
        QMutexLocker lock(&lock_);
        // A second start is ignored and the first queue kept.
        if (queue_)
            return;
        queue_ = &queue;
    }
    post([this] { begin(); });
}

void PairingSocket::post(std::function<void()> task)
{
    // The queue is read under the lock, and the task runs after the lock is released, so a task
    // that takes lock_ itself does not block on it.
    SerialQueue* queue = nullptr;
    {
        QMutexLocker lock(&lock_);
        queue = queue_;
    }
    // Before start there is no queue, so a send or receive posted then is dropped.
    if (!queue)
        return;
    // On the queue's own thread the task runs at once, ahead of anything still waiting on the
    // queue.
    if (queue->isCurrent()) {
        task();
        return;
    }
    // The task captures a raw this, so it runs only if the weak pointer still locks.
    queue->async([weak = weak_from_this(), task = std::move(task)] {
        if (const auto self = weak.lock())
            task();
    });
}

void PairingSocket::begin()
{
    bool cancelled = false;
    {
        QMutexLocker lock(&lock_);
        // cancel may set this flag from another thread before queue_ exists, so it is read under
        // the lock.
        cancelled = cancelledBeforeStart_;
    }
    if (cancelled) {
        // This ends without reporting preparing, so the handler hears only cancelled.
        end(State::cancelled, cancelledText);
        return;
    }
    // preparing comes before the refusal check, so a failing socket reports preparing and then
    // failed.
    report(State::preparing, QString());
    if (!refusal_.isEmpty()) {
        end(State::failed, refusal_);
        return;
    }
    // Created on the queue's thread with no parent, so its signals are delivered on that thread.
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::Version13);
    limitMessages(*socket_, maxMessage);
    // Only wss gets this configuration, which demands verification of the peer; a ws URL stays
    // plain.
    if (url_.scheme() == u"wss") {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket_->setSslConfiguration(tls);
    }
    // The signals are wired before open, so an early error or connect is not missed.
    connectSignals();
    socket_->open(url_);
}

void PairingSocket::connectSignals()
{
    // Each handler runs on the queue's thread and does nothing once this object is gone.
    const std::weak_ptr<PairingSocket> weak = weak_from_this();
    // The socket is the context of each connection, so every handler runs on its thread and stops
    // when it is deleted.
    QWebSocket* socket = socket_;
    connections_ = {
        QObject::connect(socket, &QWebSocket::connected, socket, [weak] {
            // ended_ keeps a connect that lands after a cancel or failure from reporting ready
            // after the end.
            if (const auto self = weak.lock(); self && !self->ended_)
                self->report(State::ready, QString());
        }),
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [weak](const QString& message) {
            // Text becomes UTF-8 bytes, so content holds bytes for both text and binary messages.
            if (const auto self = weak.lock())
                self->take(Received{Received::Kind::text, message.toUtf8(), QString()});
        }),
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [weak](const QByteArray& message) {
            const auto self = weak.lock();
            // After the join, binary messages bypass the inbox: receive never sees them and
            // maxUnread does not count them.
            if (self && self->joined_)
                self->keepForPipe(message);
            else if (self)
                self->take(Received{Received::Kind::binary, message, QString()});
        }),
        // Errors are never ignored: the handshake then fails, and its failure carries their text.
        QObject::connect(socket, &QWebSocket::sslErrors, socket, [weak](const QList<QSslError>& errors) {
            // The error signal that follows a failed handshake reports this text instead of the
            // socket's generic one.
            if (const auto self = weak.lock())
                self->certificateError_ = certificateErrorText(errors);
        }),
        QObject::connect(socket, &QWebSocket::aboutToClose, socket, [weak] {
            // A close that did not start here is either a server close frame or one of Qt's
            // protocol closes; socketGone tells them apart.
            if (const auto self = weak.lock(); self && !self->closing_)
                self->serverClosed_ = true;
        }),
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                         [weak](QAbstractSocket::SocketError) {
                             const auto self = weak.lock();
                             if (self && self->socket_)
                                 self->fail(self->certificateError_.isEmpty() ? self->socket_->errorString()
                                                                              : self->certificateError_);
                         }),
        QObject::connect(socket, &QWebSocket::disconnected, socket, [weak] {
            // socketGone decides whether the disconnect counts as a close or as a failure.
            if (const auto self = weak.lock())
                self->socketGone();
        }),
    };
}

void PairingSocket::take(Received message)
{
    // Nothing is queued after the ended entry, so it stays last.
    if (ended_)
        return;
    // Counts content bytes queued but not yet handed out. Sixteen 64 KiB messages reach exactly 1
    // MiB and still fit; one more byte fails.
    unread_ += message.content.size();
    if (unread_ > maxUnread) {
        // fail rather than end, so the socket is aborted as well.
        fail(QStringLiteral("máy chủ gửi quá nhiều tin chưa đọc"));
        return;
    }
    inbox_.push_back(std::move(message));
    deliver();
}

void PairingSocket::keepForPipe(const QByteArray& message)
{
    if (ended_)
        return;
    // pipeBytes_ only grows: it counts every binary message since the join until the hand-over.
    pipeBytes_ += message.size();
    if (pipeBytes_ > maxPipeBacklog) {
        fail(QStringLiteral("ống phiên nhận quá nhiều trước khi được giao"));
        return;
    }
    pipe_.append(message);
}

void PairingSocket::fail(const QString& error)
{
    if (ended_)
        return;
    // end comes before abort, so anything that abort sets off finds ended_ already set.
    end(State::failed, error);
    if (socket_) {
        // Marks the close as ours, so aboutToClose does not set serverClosed_.
        closing_ = true;
        socket_->abort();
    }
}

void PairingSocket::socketGone()
{
    if (ended_ || !socket_)
        return;
    const QWebSocketProtocol::CloseCode code = socket_->closeCode();
    const QString reason = socket_->closeReason();
    // A protocol close by Qt looks like a server close, so its code turns it into a failure, with
    // the code in the text when no reason came.
    if (serverClosed_ && isOwnProtocolClose(code)) {
        fail(reason.isEmpty() ? QStringLiteral("kết nối bị đóng vì lỗi giao thức (mã %1)").arg(int(code)) : reason);
        return;
    }
    if (serverClosed_) {
        // The close entry goes in before end's ended entry, so a reader gets close and then ended,
        // and the state is failed with the reason, as "bye" in the test.
        take(Received{Received::Kind::close, reason.toUtf8(), QString()});
        end(State::failed, reason.isEmpty() ? QStringLiteral("máy chủ đã đóng kết nối")
                                            : QStringLiteral("máy chủ đã đóng kết nối: ") + reason);
        return;
    }
    // Neither side closed, so the transport dropped, as with a server's abort: only ended and
    // failed follow, no close.
    fail(certificateError_.isEmpty() ? socket_->errorString() : certificateError_);
}

void PairingSocket::end(State state, const QString& error)
{
    if (ended_)
        return;
    // Set before anything is delivered or reported, so any later fail, cancel or socketGone does
    // nothing.
    ended_ = true;
    inbox_.push_back(Received{Received::Kind::ended, QByteArray(), error});
    deliver();
    // Both callbacks are posted, the receive handler's first, so a reader sees the end before the
    // state handler runs.
    report(state, error);
}

void PairingSocket::report(State state, const QString& error)
{
    StateHandler handler;
    {
        QMutexLocker lock(&lock_);
        handler = stateHandler_;
    }
    if (!handler)
        return;
    // Posted even on the queue's thread, so a state never reaches the handler inside the call that
    // caused it.
    SerialQueue* queue = queue_;
    queue->async([weak = weak_from_this(), handler, state, error] {
        if (weak.lock())
            handler(state, error);
    });
}

void PairingSocket::deliver()
{
    // Acts only when both a waiting handler and an entry exist.
    if (!waiting_ || inbox_.empty())
        return;
    // A copy, because an ended entry stays in the inbox.
    Received message = inbox_.front();
    // The end stays, for every later receive.
    if (message.kind != Received::Kind::ended) {
        inbox_.pop_front();
        unread_ -= message.content.size();
    }
    // waiting_ is cleared before the handler runs, so the handler may call receive again without
    // tripping the assertion.
    ReceiveHandler handler = std::move(*waiting_);
    waiting_.reset();
    queue_->async([weak = weak_from_this(), handler = std::move(handler), message = std::move(message)] {
        if (weak.lock())
            handler(message);
    });
}

void PairingSocket::sendJson(const QJsonObject& object)
{
    post([this, object] {
        // Dropped while preparing, after the end and after a cancel, which the cancel test checks.
        if (!ended_ && socket_ && socket_->state() == QAbstractSocket::ConnectedState)
            socket_->sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    });
}

void PairingSocket::sendJoin(const QJsonObject& join)
{
    post([this, join] {
        if (ended_ || !socket_ || socket_->state() != QAbstractSocket::ConnectedState)
            return;
        // Set before the join leaves, so binary messages that come with its answer are already
        // kept aside.
        joined_ = true;
        limitMessages(*socket_, pipeMessageLimit);
        // Runs on the queue, so sendJson's post sends at once, after the limit has changed.
        sendJson(join);
    });
}

void PairingSocket::receive(ReceiveHandler handler)
{
    post([this, handler = std::move(handler)]() mutable {
        // One receive at a time: a second one before the first is answered asserts in debug
        // builds.
        Q_ASSERT(!waiting_);
        waiting_ = std::move(handler);
        // An entry already waiting, including the end, is handed over at once.
        deliver();
    });
}

void PairingSocket::cancel()
{
    {
        QMutexLocker lock(&lock_);
        // With no queue to post to, the flag is left for begin.
        if (!queue_) {
            cancelledBeforeStart_ = true;
            return;
        }
    }
    post([this] {
        if (ended_)
            return;
        // A cancelled socket hands over nothing more, not even what it read before.
        inbox_.clear();
        unread_ = 0;
        pipe_.clear();
        // Set before close, so aboutToClose does not count the close as the server's.
        closing_ = true;
        end(State::cancelled, cancelledText);
        if (socket_)
            socket_->close();
    });
}

net::SessionConnection::Ptr PairingSocket::handOver(QThread* home, std::function<void()> farSideHeard)
{
    // Must run on the queue, as it does from a receive handler.
    Q_ASSERT(queue_ && queue_->isCurrent());
    if (!joined_ || ended_ || !socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return nullptr;
    for (const QMetaObject::Connection& connection : connections_)
        QObject::disconnect(connection);
    connections_.clear();
    // ended_ is set without end, so no ended entry and no state follow the hand-over.
    ended_ = true;
    inbox_.clear();
    // A pending receive handler is dropped and never called.
    waiting_.reset();
    // A message kept since the join means the far side was already heard; otherwise a single-shot
    // connection fires on the first binary message after the hand-over.
    if (farSideHeard && !pipe_.isEmpty())
        farSideHeard();
    else if (farSideHeard)
        QObject::connect(socket_, &QWebSocket::binaryMessageReceived, socket_, [heard = std::move(farSideHeard)] { heard(); },
                         Qt::SingleShotConnection);
    // socket_ becomes null, so the destructor does not delete the adopted socket, and pipe_ is
    // left empty.
    return net::SessionConnection::adopt(std::exchange(socket_, nullptr), home, std::exchange(pipe_, {}));
}

} // namespace ryn
