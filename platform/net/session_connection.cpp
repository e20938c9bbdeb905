#include "platform/net/session_connection.h"

#include "platform/net/tcp_carrier.h"
#include "platform/net/web_socket_carrier.h"

#include <QMetaObject>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>

namespace ryn::net {

namespace {

// IPv4 peers of a dual-stack socket arrive as IPv4-mapped IPv6 addresses.
QHostAddress plainAddress(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QHostAddress(v4);
    return address;
}

} // namespace

SessionConnection::Ptr SessionConnection::connectTo(const QString& host, quint16 port, QThread* home)
{
    return make(std::make_unique<TcpCarrier>(host, port), Kind::tcp, home);
}

SessionConnection::Ptr SessionConnection::adopt(QTcpSocket* socket, QThread* home)
{
    return make(std::make_unique<TcpCarrier>(socket), Kind::tcp, home);
}

SessionConnection::Ptr SessionConnection::adopt(QWebSocket* socket, QThread* home, QList<QByteArray> received)
{
    return make(std::make_unique<WebSocketCarrier>(socket, std::move(received)), Kind::webSocket, home);
}

SessionConnection::Ptr SessionConnection::make(std::unique_ptr<SessionCarrier> carrier, Kind kind, QThread* home)
{
    return Ptr(new SessionConnection(std::move(carrier), kind, home), &SessionConnection::release);
}

void SessionConnection::release(SessionConnection* connection)
{
    // A QObject goes on its own thread, and never inside one of its own events: the last owner
    // may let go from a completion of this very connection. A task still queued elsewhere may hold
    // the last reference after the home thread itself was deleted; nothing runs there any more.
    const QThread* home = connection->thread();
    if (home && home->isRunning())
        connection->deleteLater();
    else
        delete connection;
}

SessionConnection::SessionConnection(std::unique_ptr<SessionCarrier> carrier, Kind kind, QThread* home)
    : kind_(kind), carrier_(std::move(carrier))
{
    if (carrier_->isConnected())
        notePeer();
    if (home) {
        moveToThread(home);
        carrier_->object()->moveToThread(home);
    }
}

SessionConnection::~SessionConnection() = default;

void SessionConnection::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

bool SessionConnection::isEnded() const
{
    return state_ == State::failed || state_ == State::cancelled;
}

void SessionConnection::notePeer()
{
    peerAddress_ = plainAddress(carrier_->peerAddress());
    peerPort_ = carrier_->peerPort();
}

SessionConnection::State SessionConnection::state() const
{
    QMutexLocker lock(&lock_);
    return state_;
}

QHostAddress SessionConnection::peerAddress() const
{
    QMutexLocker lock(&lock_);
    return peerAddress_;
}

quint16 SessionConnection::peerPort() const
{
    QMutexLocker lock(&lock_);
    return peerPort_;
}

void SessionConnection::setStateHandler(StateHandler handler)
{
    QMutexLocker lock(&lock_);
    stateHandler_ = handler;
    if (endReported_)
        post([handler, state = state_, error = error_] { handler(state, error); });
}

void SessionConnection::start()
{
    {
        QMutexLocker lock(&lock_);
        if (std::exchange(started_, true))
            return;
    }
    post([this] { begin(); });
}

void SessionConnection::begin()
{
    SessionCarrier::Events events;
    events.connected = [this] { becomeReady(); };
    events.input = [this] { deliverInput(); };
    events.written = [this](qint64 bytes) { bytesWritten(bytes); };
    events.ended = [this](const QString& error) { transportEnded(error); };
    carrier_->start(std::move(events));
    if (carrier_->isConnected())
        becomeReady();
}

void SessionConnection::becomeReady()
{
    {
        QMutexLocker lock(&lock_);
        if (state_ != State::preparing)
            return;
        state_ = State::ready;
        notePeer();
    }
    wasReady_ = true;
    report(State::ready, QString());
    drainOutbox();
    deliverInput();
}

void SessionConnection::cancel()
{
    {
        QMutexLocker lock(&lock_);
        if (isEnded())
            return;
        state_ = State::cancelled;
        carrier_->stopWritesNow(); // under lock_, so no send is writing now
    }
    post([this] {
        // What was sent before the cancel still goes, for a while: a refusal or a kick is sent
        // just before the connection is cancelled.
        drainOutbox();
        carrier_->close();
        QTimer::singleShot(lingerLimit, this, [this] { carrier_->abort(); });
        report(State::cancelled, QString());
        deliverInput();
    });
}

void SessionConnection::transportEnded(const QString& error)
{
    if (std::exchange(transportEnded_, true))
        return;
    endError_ = error.isEmpty() ? QStringLiteral("closed by peer") : error;
    bool changed = false;
    {
        QMutexLocker lock(&lock_);
        if (!isEnded()) {
            state_ = State::failed;
            error_ = endError_;
            changed = true;
        }
        carrier_->stopWritesNow(); // under lock_, so no send is writing now
    }
    failSends();
    if (changed)
        report(State::failed, endError_);
    deliverInput();
}

void SessionConnection::report(State state, const QString& error)
{
    StateHandler handler;
    {
        QMutexLocker lock(&lock_);
        if (state == State::failed || state == State::cancelled)
            endReported_ = true;
        handler = stateHandler_;
    }
    if (handler)
        handler(state, error);
}

void SessionConnection::receive(qint64 maxBytes, ReceiveHandler handler)
{
    receive(maxBytes, QByteArray(), std::move(handler));
}

void SessionConnection::receive(qint64 maxBytes, QByteArray buffer, ReceiveHandler handler)
{
    PendingRead read{maxBytes, std::move(buffer), 0, std::move(handler)};
    if (QThread::currentThread() != thread()) {
        post([this, read = std::move(read)]() mutable { startRead(std::move(read)); });
        return;
    }
    // At home the carrier is read at once: a reader that keeps up with its peer then waits for
    // the socket without first waiting for a turn of the event loop. What it finds is still
    // handed over from the event loop.
    const bool outer = std::exchange(insideReceive_, true);
    startRead(std::move(read));
    insideReceive_ = outer;
}

void SessionConnection::startRead(PendingRead read)
{
    Q_ASSERT(!pendingRead_);
    pendingRead_ = std::move(read);
    deliverInput();
}

void SessionConnection::deliverInput()
{
    if (!pendingRead_)
        return;
    PendingRead& read = *pendingRead_;
    const bool cancelled = state() == State::cancelled;
    // One read of the carrier fills a read: a turn that finds it filled only hands it over.
    if (!cancelled && wasReady_ && read.count == 0) {
        const qint64 count = carrier_->readInto(read.buffer, read.maxBytes);
        // The end of a stream that Qt does not watch shows only to a read; the transport's end
        // comes back here to complete the read.
        if (count < 0 && !transportEnded_) {
            transportEnded(carrier_->endError());
            return;
        }
        read.count = std::max(count, qint64(0));
    }
    if (read.count == 0 && !cancelled && !transportEnded_)
        return;
    if (insideReceive_) {
        post([this] { deliverInput(); });
        return;
    }
    PendingRead done = *std::exchange(pendingRead_, std::nullopt);
    if (cancelled) {
        // A cancelled connection hands over nothing more, not even what was read before.
        done.buffer.chop(done.count);
        done.handler(Received{std::move(done.buffer), 0, true, QStringLiteral("cancelled")});
    } else if (done.count > 0) {
        done.handler(Received{std::move(done.buffer), done.count, false, QString()});
    } else {
        done.handler(Received{std::move(done.buffer), 0, true, endError_});
    }
}

void SessionConnection::send(QByteArray bytes, SendCompletion completion)
{
    if (writeOrQueue(std::move(bytes), completion) && completion)
        post([completion = std::move(completion)] { completion(true); });
}

bool SessionConnection::sendNow(QByteArray bytes, SendCompletion completion)
{
    return writeOrQueue(std::move(bytes), completion);
}

std::optional<qint64> SessionConnection::acknowledgedBytes() const
{
    QMutexLocker lock(&lock_);
    // As for `writeNow`: the carrier's descriptor is set before the connection is ready, and
    // closed as it ends.
    const std::optional<qint64> unacknowledged =
        state_ == State::ready ? carrier_->unacknowledgedBytes() : std::nullopt;
    return unacknowledged ? std::optional(kernelTook_.load() - *unacknowledged) : std::nullopt;
}

bool SessionConnection::writeOrQueue(QByteArray bytes, SendCompletion& completion)
{
    bool drain = false;
    {
        QMutexLocker lock(&lock_);
        if (!isEnded()) {
            const qint64 taken = state_ == State::ready && !carrierBusy_ ? carrier_->writeNow(bytes) : 0;
            kernelTook_ += taken;
            if (taken > 0 && taken == bytes.size())
                return true;
            bytes.remove(0, taken);
            unsent_ += bytes.size();
            outbox_.push_back(Outgoing{std::move(bytes), std::move(completion)});
            carrierBusy_ = true;
            // Sends made while connecting go once the connection is ready.
            drain = state_ == State::ready && !std::exchange(drainPosted_, true);
            completion = nullptr;
        }
    }
    if (drain)
        post([this] { drainOutbox(); });
    else if (completion)
        post([completion = std::move(completion)] { completion(false); });
    return false;
}

void SessionConnection::drainOutbox()
{
    std::deque<Outgoing> sends;
    {
        QMutexLocker lock(&lock_);
        drainPosted_ = false;
        if (state_ == State::preparing)
            return;
        sends.swap(outbox_);
    }
    const bool open = carrier_->isConnected() && !transportEnded_;
    draining_ = true;
    for (Outgoing& send : sends) {
        const qint64 size = send.bytes.size();
        if (open && carrier_->write(send.bytes)) {
            inFlight_.push_back(InFlight{written_ + carrier_->bytesToWrite(), size, std::move(send.completion)});
            continue;
        }
        unsent_ -= size;
        if (send.completion)
            send.completion(false);
    }
    draining_ = false;
    bytesWritten(0);
}

void SessionConnection::bytesWritten(qint64 bytes)
{
    written_ += bytes;
    kernelTook_ += bytes;
    while (!inFlight_.empty() && inFlight_.front().doneAt <= written_) {
        const SendCompletion completion = std::move(inFlight_.front().completion);
        unsent_ -= inFlight_.front().size;
        inFlight_.pop_front();
        if (completion)
            completion(true);
    }
    // Everything that waited has reached the kernel: later sends may go straight there again.
    if (!draining_ && inFlight_.empty() && carrier_->bytesToWrite() == 0) {
        QMutexLocker lock(&lock_);
        carrierBusy_ = !outbox_.empty();
    }
}

void SessionConnection::failSends()
{
    std::deque<Outgoing> waiting;
    {
        QMutexLocker lock(&lock_);
        waiting.swap(outbox_);
    }
    std::deque<InFlight> flying;
    flying.swap(inFlight_);
    for (const InFlight& send : flying) {
        unsent_ -= send.size;
        if (send.completion)
            send.completion(false);
    }
    for (const Outgoing& send : waiting) {
        unsent_ -= send.bytes.size();
        if (send.completion)
            send.completion(false);
    }
}

void SessionConnection::setMaxMessageSize(qint64 bytes)
{
    post([this, bytes] { carrier_->setMaxMessageSize(bytes); });
}

} // namespace ryn::net
