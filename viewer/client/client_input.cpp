#include "viewer/client/client_input.h"

#include "base/main_thread.h"
#include "protocol/session/input_payloads.h"
#include "viewer/client/link_profile.h"

#include <QCoreApplication>

#include <cmath>

namespace ryn {

ClientInput::ClientInput(std::shared_ptr<SessionOutbox> outbox, UserDefaults& defaults, IconCache& icons,
                         QualityMode mode)
    : outbox_(std::move(outbox)), defaults_(defaults), icons_(icons), mode_(mode)
{
}

void ClientInput::ask(StreamMessage::Type request)
{
    outbox_->sendNow(request);
}

void ClientInput::flush()
{
    outbox_->flushInput();
}

void ClientInput::mouseMove(float x, float y)
{
    send(input::MouseMove{x, y});
}

void ClientInput::scroll(float dx, float dy)
{
    send(input::Scroll{dx, dy, std::nullopt});
}

void ClientInput::updateViewWidth(int width)
{
    const int current = viewWidth_.load();
    if (width < 1 || (current != 0 && std::abs(width - current) < 0.15 * current))
        return;
    viewWidth_ = width;
    // A width learnt before the handshake goes out with the handshake's own profile. The profile
    // is made here: a task on the sending queue that kept this object could end its life there,
    // and the queue's own with it.
    outbox_->sendOnceKeyed(LinkProfile::type, linkProfile().encode());
}

void ClientInput::setModifiers(quint8 modifiers)
{
    Q_ASSERT(onThreadOf(QCoreApplication::instance()));
    if (std::exchange(modifiers_, modifiers) != modifiers)
        send(input::Modifiers{modifiers});
}

void ClientInput::pressKey(quint16 code, quint8 modifiers)
{
    Q_ASSERT(onThreadOf(QCoreApplication::instance()));
    if (modifiers != 0)
        send(input::Modifiers{modifiers});
    send(input::KeyEvent{code, true});
    send(input::KeyEvent{code, false});
    if (modifiers != 0)
        send(input::Modifiers{modifiers_});
    flush();
}

LinkProfile ClientInput::linkProfile() const
{
    return ViewerLinkProfile::current(rawValue(mode_.load()), viewWidth_.load(), icons_, defaults_);
}

void ClientInput::sendLinkProfile()
{
    send(linkProfile());
}

void ClientInput::setQualityMode(QualityMode mode)
{
    mode_ = mode;
    sendLinkProfile();
}

} // namespace ryn
