#include "viewer/client/client_session.h"

#include "base/media_time.h"
#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "base/user_defaults.h"
#include "protocol/session/stream_security.h"
#include "protocol/store/l10n.h"
#include "viewer/client/client_input.h"
#include "viewer/client/clipboard_share.h"
#include "viewer/client/session_outbox.h"
#include "viewer/client/video_receiver.h"
#include "viewer/client/viewer_handshake.h"

namespace ryn {

namespace {

// A stream is read in pieces of at most this many bytes; a WebSocket one message at a time.
constexpr qint64 readLimit = 1048576;

} // namespace

ClientSession::ClientSession(Owner& owner, SerialQueue& queue, Parts parts,
                             const StreamClientTimes& times)
    : owner_(owner), queue_(queue), parts_(std::move(parts)), times_(times), report_(mediaTime())
{
}

void ClientSession::setVideoReceiver(std::shared_ptr<VideoReceiver> receiver)
{
    Q_ASSERT(queue_.isCurrent());
    video_ = std::move(receiver);
}

void ClientSession::refreshVideo(std::function<void()> ifStale)
{
    if (video_)
        video_->refresh();
    if (!ifStale)
        return;
    queue_.async([weak = weak_from_this(), ifStale = std::move(ifStale)] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->parts_.outbox->sendNow(StreamMessage::requestIDR);
        const double refreshedAt = self->lastArrivalAt_;
        self->queue_.asyncAfter(self->times_.refreshCheck, [weak, refreshedAt, ifStale] {
            if (const auto again = weak.lock(); again && again->lastArrivalAt_ <= refreshedAt)
                ifStale();
        });
    });
}

void ClientSession::adopt(Connection::Ptr connection, const UserText& text)
{
    Q_ASSERT(queue_.isCurrent());
    const Connection::Ptr old = std::exchange(conn_, connection);
    usesWebSocket_ = connection->kind() == Connection::Kind::webSocket;
    reader_.reset();
    parts_.outbox->pointAt(connection);
    if (old && old != connection)
        old->cancel();
    transportReady(text);
}

void ClientSession::moveOntoBridge(Connection::Ptr connection)
{
    Q_ASSERT(queue_.isCurrent());
    if (!conn_ || !reader_.hasKey()) {
        adopt(std::move(connection), linkUpText());
        return;
    }
    dropLeavingPath();
    // The leaving path's read in flight holds its reader's buffer and comes back to it.
    leaving_ = LeavingPath{std::exchange(conn_, std::move(connection)), std::exchange(reader_, {})};
    usesWebSocket_ = false;
    // The session goes on while the host greets it on the new path: still connected.
    transportReady(std::nullopt);
}

void ClientSession::transportReady(const std::optional<UserText>& text)
{
    armReceive();
    connectedAt_ = mediaTime();
    lastArrivalAt_ = 0;
    owner_.publish([&clipboard = parts_.clipboard, text](ClientState& state) {
        if (text) {
            state.setState(ClientState::State::connecting);
            state.setMessage(*text);
        }
        clipboard.start();
    });
    armTick(++tickChain_);
}

void ClientSession::dropPath()
{
    Q_ASSERT(queue_.isCurrent());
    connected_ = false;
    usesWebSocket_ = false;
    dropLeavingPath();
    if (const auto connection = std::exchange(conn_, nullptr))
        connection->cancel();
    reader_.reset();
    parts_.outbox->dropPath();
}

void ClientSession::end()
{
    dropPath();
    if (video_)
        video_->reset();
}

void ClientSession::armReceive()
{
    if (conn_)
        armReceive(conn_, reader_);
}

void ClientSession::armReceive(const Connection::Ptr& connection, SessionReader& reader)
{
    // The read fills the reader's own buffer, so the bytes are framed where the socket put them.
    connection->receive(readLimit, reader.lend(readLimit),
                        [weak = weak_from_this(), path = std::weak_ptr(connection)](Connection::Received received) {
                            const auto self = weak.lock();
                            if (const auto live = path.lock(); self && live)
                                self->receiveLoop(live, std::move(received));
                        });
}

void ClientSession::receiveLoop(const Connection::Ptr& connection, Connection::Received received)
{
    Q_ASSERT(queue_.isCurrent());
    if (leaving_ && connection == leaving_->connection) {
        readLeavingPath(std::move(received));
        return;
    }
    if (connection != conn_)
        return; // a path that was replaced or stopped; its buffer is not the reader's any more
    reader_.received(std::move(received.bytes));
    if (received.count > 0) {
        parts_.stats.countBytes(received.count);
        if (!readFrames())
            return;
    }
    if (received.closed) {
        connectionEnded();
        return;
    }
    armReceive();
}

// False when the path ended while its frames were read.
bool ClientSession::readFrames()
{
    const Connection::Ptr path = conn_;
    for (;;) {
        SessionReader::Next next = reader_.next();
        switch (next.step) {
        case SessionReader::Step::needMoreBytes:
            return true;
        case SessionReader::Step::badFrame:
            // Nothing after a length no frame has can be framed again: this path is over.
            streamLog(QStringLiteral("khung hỏng từ máy kia — bỏ đường nối này"));
            conn_->cancel();
            connectionEnded();
            return false;
        case SessionReader::Step::droppedPlain:
            streamLog(QStringLiteral("bỏ khung trần ") + StreamMessage::name(next.frame.type));
            break;
        case SessionReader::Step::droppedSealed:
            break;
        case SessionReader::Step::message:
            if (next.hostKeyToPin)
                pinHostKey(*next.hostKeyToPin);
            // The new path's first picture: the one it leaves has nothing more to show.
            if (next.frame.type == StreamMessage::frame)
                dropLeavingPath();
            handleMessage(next.frame);
            if (conn_ != path)
                return false; // the handshake stopped the session
            break;
        }
    }
}

void ClientSession::connectionEnded()
{
    // A pipe that ends before it carried the session hands it back to the path it was leaving.
    if (returnToLeavingPath())
        return;
    // The reader holds the session's keys once the proof went out on this path.
    const PathEnd end = std::exchange(connected_, false) ? PathEnd::afterHello
                        : reader_.hasKey()               ? PathEnd::afterProof
                                                         : PathEnd::beforeProof;
    if (owner_.pathEnded(end))
        stopSession();
}

void ClientSession::handleMessage(const StreamMessage::Frame& message)
{
    switch (message.type) {
    case StreamMessage::challenge:
        answerChallenge(message.payload);
        break;
    case StreamMessage::parameters:
        if (video_)
            video_->parameters(message.payload);
        break;
    default:
        handleHostMessage(message);
        break;
    }
}

void ClientSession::answerChallenge(const QByteArray& payload)
{
    const Credentials credentials = owner_.credentials();
    const auto outcome =
        ViewerHandshake::answer(payload, credentials.deviceID, credentials.passcode, credentials.viewerKey, parts_.defaults);
    if (const auto* failure = std::get_if<ViewerHandshake::Failure>(&outcome)) {
        const UserText text = ViewerHandshake::failureText(*failure, credentials.deviceID);
        streamLog(QStringLiteral("bắt tay HỎNG: ") + text.in(L10n::Lang::vi));
        owner_.publish([text](ClientState& state) { state.showFailure(text); });
        stopSession();
        return;
    }
    const auto& answer = std::get<ViewerHandshake::Answer>(outcome);
    if (leaving_)
        leaveForGood();
    reader_.beginSession(answer.keys.recv, answer.hostKeyToPin);
    parts_.outbox->beginSession(answer.authProof, answer.keys.send);
    parts_.input->sendLinkProfile();
    owner_.publish([viaServer = usesWebSocket_](ClientState& state) { state.setViaServer(viaServer); });
    parts_.outbox->send(StreamMessage::requestIDR);
    parts_.outbox->send(StreamMessage::requestApps);
}

void ClientSession::pinHostKey(const QByteArray& key)
{
    if (const auto name = StreamSecurity::pinnedKeyName(owner_.credentials().deviceID))
        parts_.defaults.setValue(*name, key);
}

void ClientSession::stopSession()
{
    owner_.stopDialling();
    connected_ = false;
    owner_.publish([&clipboard = parts_.clipboard](ClientState&) { clipboard.stop(); });
    dropPath();
}

void ClientSession::readLeavingPath(Connection::Received received)
{
    LeavingPath& path = *leaving_;
    path.reader.received(std::move(received.bytes));
    for (;;) {
        const SessionReader::Next next = path.reader.next();
        if (next.step == SessionReader::Step::needMoreBytes)
            break;
        if (next.step == SessionReader::Step::badFrame) {
            dropLeavingPath();
            return;
        }
        // Only its pictures: the session itself has moved on, and the host's farewell on the old
        // path (kicked, replaced) is not news for it.
        const bool picture = next.frame.type == StreamMessage::frame || next.frame.type == StreamMessage::parameters;
        if (next.step == SessionReader::Step::message && picture)
            handleMessage(next.frame);
    }
    if (received.closed)
        dropLeavingPath();
    else
        armReceive(path.connection, path.reader);
}

void ClientSession::leaveForGood()
{
    leaving_->canReturn = false;
    parts_.outbox->pointAt(conn_);
}

bool ClientSession::returnToLeavingPath()
{
    if (!leaving_ || !leaving_->canReturn) {
        dropLeavingPath();
        return false;
    }
    streamLog(QStringLiteral("P2P: cầu nối đứt trước khi bắt tay xong — về lại đường cũ"));
    if (const auto ended = std::exchange(conn_, std::move(leaving_->connection)))
        ended->cancel();
    reader_ = std::move(leaving_->reader);
    leaving_.reset();
    usesWebSocket_ = conn_->kind() == Connection::Kind::webSocket;
    // Its read in flight comes back to the session's reader now.
    owner_.publish([](ClientState& state) { state.markConnected(); });
    return true;
}

void ClientSession::dropLeavingPath()
{
    if (const auto path = std::exchange(leaving_, std::nullopt))
        path->connection->cancel();
}

} // namespace ryn
