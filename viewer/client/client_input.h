#pragma once

#include "protocol/session/link_profile.h"
#include "protocol/session/stream_message.h"
#include "viewer/client/quality_mode.h"
#include "viewer/client/session_outbox.h"

#include <atomic>
#include <memory>

namespace ryn {

class IconCache;
class UserDefaults;

// What the window sends the host: the typed messages of protocol/session, the pointer, the keys
// with their modifiers, the requests without a payload and the link profile. Any thread, but for
// the modifiers (main thread). Nothing leaves before the handshake.
class ClientInput {
public:
    ClientInput(std::shared_ptr<SessionOutbox> outbox, UserDefaults& defaults, IconCache& icons, QualityMode mode);

    // A message that a codec of protocol/session writes (`input::KeyEvent{code, true}`): input is
    // batched, anything else leaves at once.
    template <TypedPayload Message>
    void send(const Message& message)
    {
        outbox_->send(Message::type, message.encode());
    }
    // The same, leaving at once.
    template <TypedPayload Message>
    void sendNow(const Message& message)
    {
        outbox_->sendNow(Message::type, message.encode());
    }
    // A request that has no payload (a key frame, the application list), at once.
    void ask(StreamMessage::Type request);
    void flush();

    void mouseMove(float x, float y);
    void scroll(float dx, float dy);
    void updateViewWidth(int width);
    // Main thread.
    void setModifiers(quint8 modifiers);
    // A whole key press with these modifiers held, then the window's own modifiers again. Main
    // thread.
    void pressKey(quint16 code, quint8 modifiers);

    // The link profile with the quality mode and the view's width as they are now.
    LinkProfile linkProfile() const;
    void sendLinkProfile();
    // A new quality mode goes to the host.
    void setQualityMode(QualityMode mode);

    // The send path a file transfer of this session goes by.
    std::weak_ptr<FileSendLink> files() const { return outbox_; }

private:
    const std::shared_ptr<SessionOutbox> outbox_;
    UserDefaults& defaults_;
    IconCache& icons_;
    std::atomic<QualityMode> mode_;
    std::atomic<int> viewWidth_{0};
    quint8 modifiers_ = 0; // main thread
};

} // namespace ryn
