#include "host/server/services/input_service.h"

#include "base/stream_log.h"
#include "host/control/app_control.h"
#include "platform/x11/capture_area.h"
#include "platform/x11/quyen_he_thong.h"
#include "protocol/session/input_payloads.h"
#include "protocol/store/user_text.h"

#include <algorithm>

namespace ryn {

namespace {

InputInjector::Button buttonOf(input::MouseButton::Button button)
{
    switch (button) {
    case input::MouseButton::Button::right:
        return InputInjector::Button::right;
    case input::MouseButton::Button::middle:
        return InputInjector::Button::middle;
    case input::MouseButton::Button::left:
        return InputInjector::Button::left;
    }
    return InputInjector::Button::left;
}

// Where the slice of text that starts at `from` ends: a Windows line end stays whole.
qsizetype sliceEnd(const QList<uint>& characters, qsizetype from)
{
    qsizetype end = std::min(from + InputService::sliceCharacters, characters.size());
    if (characters[end - 1] == U'\r' && end < characters.size() && characters[end] == U'\n')
        ++end;
    return end;
}

} // namespace

InputService::InputService(SessionHost& server, SpareKeys::Timing spareKeys)
    : server_(server), spareKeys_(spareKeys), area_(server.encoder())
{
}

InputService::~InputService()
{
    // The text being typed stops at its next slice, and the queue ends with it.
    ++session_;
}

QList<StreamMessage::Type> InputService::messageTypes() const
{
    return {StreamMessage::mouseMove, StreamMessage::mouseButton, StreamMessage::scroll, StreamMessage::keyEvent,
            StreamMessage::text,      StreamMessage::modifiers,   StreamMessage::mouseDelta};
}

void InputService::handleMessage(StreamMessage::Type type, const QByteArray& payload, const Ptr&)
{
    Q_ASSERT(server_.queue().isCurrent());
    if (type == StreamMessage::text) {
        queueText(payload);
        return;
    }
    queue_.async([this, type, payload] { play(type, payload); });
}

void InputService::queueText(const QByteArray& payload)
{
    Q_ASSERT(server_.queue().isCurrent());
    const std::optional<input::TypedText> typed = input::TypedText::decode(payload);
    if (!typed)
        return;
    QList<uint> characters = typed->text.toUcs4();
    const qsizetype room = std::max<qsizetype>(maxWaitingCharacters - waitingCharacters_.load(), 0);
    const bool fits = characters.size() <= room;
    if (!fits && !droppingText_) {
        streamLog(QStringLiteral("đã có %1 ký tự chờ gõ — bỏ %2 ký tự của chữ mới tới")
                      .arg(maxWaitingCharacters - room)
                      .arg(characters.size() - room));
    }
    droppingText_ = !fits;
    characters.resize(std::min(characters.size(), room));
    if (characters.isEmpty())
        return;
    waitingCharacters_ += characters.size();
    queue_.async([this, characters = std::move(characters), session = session_.load()] { typeText(characters, session); });
}

void InputService::play(StreamMessage::Type type, const QByteArray& payload)
{
    Q_ASSERT(queue_.isCurrent());
    InputInjector* injector = permittedInjector();
    if (!injector)
        return;
    switch (type) {
    case StreamMessage::mouseMove:
        moveTo(*injector, payload);
        return;
    case StreamMessage::mouseDelta:
        moveBy(*injector, payload);
        return;
    case StreamMessage::mouseButton:
        button(*injector, payload);
        return;
    case StreamMessage::scroll:
        scroll(*injector, payload);
        return;
    case StreamMessage::keyEvent:
        key(*injector, payload);
        return;
    case StreamMessage::modifiers:
        if (const auto modifiers = input::Modifiers::decode(payload))
            injector->setModifiers(modifiers->bits);
        return;
    default:
        return;
    }
}

void InputService::typeText(const QList<uint>& characters, quint64 session)
{
    Q_ASSERT(queue_.isCurrent());
    InputInjector* injector = session_ == session ? permittedInjector() : nullptr;
    qsizetype typed = 0;
    while (injector && typed < characters.size() && session_ == session) {
        const qsizetype end = sliceEnd(characters, typed);
        injector->typeText(QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()) + typed, end - typed));
        waitingCharacters_ -= end - typed;
        typed = end;
    }
    waitingCharacters_ -= characters.size() - typed;
}

InputInjector* InputService::permittedInjector()
{
    if (injector_)
        return injector_.get();
    // Input control is granted when the X server offers XTEST, which is what the injector needs.
    if (QuyenHeThong::requestIfNeeded(true))
        injector_ = InputInjector::open({}, spareKeys_);
    if (injector_)
        return injector_.get();
    server_.onMain([&server = server_] { server.publishMessage(UserText(QStringLiteral("perm.input.missing"))); });
    return nullptr;
}

void InputService::moveTo(InputInjector& injector, const QByteArray& payload)
{
    const auto move = input::MouseMove::decode(payload);
    const std::optional<QRect> area = move ? area_.current() : std::nullopt;
    if (!area)
        return;
    if (const std::optional<QPoint> point = CaptureArea::pointAt(*area, move->x, move->y))
        injector.moveTo(*point);
}

void InputService::moveBy(InputInjector& injector, const QByteArray& payload)
{
    const auto delta = input::MouseDelta::decode(payload);
    const std::optional<QRect> area = delta ? area_.current() : std::nullopt;
    if (!area)
        return;
    if (const auto point = CaptureArea::movedBy(*area, injector.position(), delta->dx, delta->dy))
        injector.moveTo(*point);
}

void InputService::button(InputInjector& injector, const QByteArray& payload)
{
    const auto event = input::MouseButton::decode(payload);
    if (!event)
        return;
    // X counts multiple clicks itself from the presses' timing and place.
    if (event->down)
        injector.press(buttonOf(event->button));
    else
        injector.release(buttonOf(event->button));
}

void InputService::scroll(InputInjector& injector, const QByteArray& payload)
{
    const auto wheel = input::Scroll::decode(payload);
    if (!wheel)
        return;
    // A gesture beginning brings its application forward; the other phases scroll as any amount does.
    if (wheel->phase == input::Scroll::gestureBegins) {
        if (const std::optional<QString> app = server_.encoder().focusedApp())
            server_.onMain([id = *app] { AppRoster::activateAppIfBehind(id); });
    }
    injector.scroll(wheel->dx, wheel->dy);
}

void InputService::key(InputInjector& injector, const QByteArray& payload)
{
    if (const auto event = input::KeyEvent::decode(payload))
        injector.key(event->code, event->down);
}

void InputService::sessionStarted(const Ptr&)
{
    Q_ASSERT(server_.queue().isCurrent());
    // Nothing the last viewer held reaches this one, even where its session's end was missed.
    queue_.async([this] {
        if (injector_)
            injector_->releaseAll();
    });
}

void InputService::sessionEnded()
{
    Q_ASSERT(server_.queue().isCurrent());
    ++session_;
    queue_.async([this] { releaseHeld(); });
}

void InputService::serverStopped()
{
    sessionEnded();
}

void InputService::releaseHeld()
{
    Q_ASSERT(queue_.isCurrent());
    if (!injector_)
        return;
    const InputInjector::Released released = injector_->releaseAll();
    if (released.buttons > 0)
        streamLog(QStringLiteral("khách rời đi khi còn giữ chuột — đã nhả hộ"));
    if (released.keys > 0)
        streamLog(QStringLiteral("khách rời đi khi còn giữ %1 phím — đã nhả hộ").arg(released.keys));
}

} // namespace ryn
