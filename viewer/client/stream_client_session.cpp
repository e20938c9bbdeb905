// The session on its path: reading and opening the host's frames, the handshake, and the end of a
// path.
#include "viewer/client/stream_client.h"

#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "base/user_defaults.h"
#include "protocol/session/stream_security.h"
#include "protocol/store/l10n.h"
#include "viewer/client/video_receiver.h"
#include "viewer/client/viewer_handshake.h"

namespace ryn {

namespace {

// A stream is read in pieces of at most this many bytes; a WebSocket one message at a time.
constexpr qint64 readLimit = 1048576;

} // namespace

void StreamClient::armReceive()
{
    if (conn_)
        armReceive(conn_, reader_);
}

void StreamClient::armReceive(const Connection::Ptr& connection, SessionReader& reader)
{
    // The read fills the reader's own buffer, so the bytes are framed where the socket put them.
    connection->receive(readLimit, reader.lend(readLimit),
                        [weak = weak_from_this(), path = std::weak_ptr(connection)](Connection::Received received) {
                            const auto self = weak.lock();
                            if (const auto live = path.lock(); self && live)
                                self->receiveLoop(live, std::move(received));
                        });
}

void StreamClient::receiveLoop(const Connection::Ptr& connection, Connection::Received received)
{
    if (leaving_ && connection == leaving_->connection) {
        readLeavingPath(std::move(received));
        return;
    }
    if (connection != conn_)
        return; // a path that was replaced or stopped; its buffer is not the reader's any more
    reader_.received(std::move(received.bytes));
    if (received.count > 0) {
        statsLine_.countBytes(received.count);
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
bool StreamClient::readFrames()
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

// A path that ends before the host's hello was refused by the host, not lost: dialling it again
// would only be refused again.
void StreamClient::connectionEnded()
{
    // A pipe that ends before it carried the session hands it back to the path it was leaving.
    if (returnToLeavingPath())
        return;
    const bool hadSession = std::exchange(connected_, false);
    const QString lanSession = std::exchange(lanSession_, {});
    if (!wantsConnection_)
        return;
    if (!hadSession && !lanSession.isEmpty()) {
        fallBackToRelay(lanSession);
        return;
    }
    if (!hadSession && dial().target) {
        streamLog(QStringLiteral("máy kia đóng kết nối trước khi chào — thôi gọi"));
        stopSession();
        onMain([this] { showFailure(UserText(QStringLiteral("screen.refused"))); });
        return;
    }
    onMain([this] { showFailure(UserText(QStringLiteral("screen.status.lost"))); });
    scheduleReconnect(generation_);
}

void StreamClient::handleMessage(const StreamMessage::Frame& message)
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

void StreamClient::answerChallenge(const QByteArray& payload)
{
    const Dial credentials = dial();
    const auto outcome = ViewerHandshake::answer(payload, credentials.deviceID, credentials.passcode, defaults_);
    if (const auto* failure = std::get_if<ViewerHandshake::Failure>(&outcome)) {
        const UserText text = ViewerHandshake::failureText(*failure, credentials.deviceID);
        streamLog(QStringLiteral("bắt tay HỎNG: ") + text.in(L10n::Lang::vi));
        onMain([this, text] { showFailure(text); });
        stopSession();
        return;
    }
    const auto& answer = std::get<ViewerHandshake::Answer>(outcome);
    if (leaving_)
        leaveForGood();
    reader_.beginSession(answer.keys.recv, answer.hostKeyToPin);
    onSendQueue([proof = answer.authProof, key = answer.keys.send](SessionSender& sender) {
        sender.beginSession(proof, key);
    });
    sendLinkProfile();
    onMain([this, viaServer = usesWebSocket_] {
        viaServer_ = viaServer;
        refreshLinkNote();
    });
    send(StreamMessage::requestIDR);
    send(StreamMessage::requestApps);
}

void StreamClient::pointSenderAt(const Connection::Ptr& connection)
{
    onSendQueue([connection](SessionSender& sender) {
        sender.resetPath([connection](const QByteArray& frame, std::function<void()> written) {
            connection->send(frame, [written = std::move(written)](bool) { written(); });
        });
    });
}

void StreamClient::pinHostKey(const QByteArray& key)
{
    if (const auto name = StreamSecurity::pinnedKeyName(dial().deviceID))
        defaults_.setValue(*name, key);
}

void StreamClient::stopSession()
{
    wantsConnection_ = false;
    connected_ = false;
    onMain([this] { stopClipboardWatch(); });
    dropPath();
}

} // namespace ryn
