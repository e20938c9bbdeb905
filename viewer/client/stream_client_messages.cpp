// The host's messages inside a running session.
#include "viewer/client/stream_client.h"

namespace ryn {

void StreamClient::handleHostMessage(const StreamMessage::Frame& message)
{
    switch (message.type) {
    case StreamMessage::hello:
        connected_ = true;
        onMain([this] { markConnected(); });
        break;
    case StreamMessage::authFailed:
        onMain([this] { handleAuthFailed(); });
        wantsConnection_ = false;
        break;
    default:
        break;
    }
}

void StreamClient::markConnected()
{
    if (state_ == State::connected)
        return;
    setState(State::connected);
    setMessage({});
}

void StreamClient::handleAuthFailed()
{
    if (!std::exchange(needsPasscode_, true))
        emit needsPasscodeChanged();
    showFailure(QStringLiteral("Sai mã 6 số — máy kia có thể đã đổi mã"));
}

} // namespace ryn
