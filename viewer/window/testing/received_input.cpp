/*
 * Turns the frames the latest viewer sent a test host into one line of text per input event. Each
 * input type has a describe overload for its decoded payload; described() decodes a frame and
 * falls back to the type's name. batches() walks the messages in order, unpacking each inputBatch,
 * and events() flattens the result.
 */
#include "viewer/window/testing/received_input.h"

#include "protocol/session/input_batch.h"
#include "protocol/session/input_payloads.h"

namespace ryn::test {

namespace {

QString describe(const input::MouseMove& move)
{
    // Three decimals: x 0.5 and y 0.25 read "move 0.500 0.250".
    return QStringLiteral("move %1 %2").arg(double(move.x), 0, 'f', 3).arg(double(move.y), 0, 'f', 3);
}

QString describe(const input::MouseButton& button)
{
    return QStringLiteral("button %1 %2").arg(int(button.button)).arg(int(button.down));
}

QString describe(const input::Scroll& scroll)
{
    // Scroll deltas keep one decimal: "scroll 0.0 1.0".
    return QStringLiteral("scroll %1 %2").arg(double(scroll.dx), 0, 'f', 1).arg(double(scroll.dy), 0, 'f', 1);
}

QString describe(const input::KeyEvent& key)
{
    return QStringLiteral("key %1 %2").arg(key.code).arg(int(key.down));
}

QString describe(const input::Modifiers& modifiers)
{
    return QStringLiteral("mods %1").arg(int(modifiers.bits));
}

QString describe(const input::TypedText& typed)
{
    return QStringLiteral("text ") + typed.text;
}

// The event as its codec reads it; a payload it refuses shows as the type's name alone.
template <typename Message>
QString described(const StreamMessage::Frame& item)
{
    const std::optional<Message> message = Message::decode(item.payload);
    return message ? describe(*message) : QString(StreamMessage::name(item.type));
}

QString describe(const StreamMessage::Frame& item)
{
    switch (item.type) {
    case StreamMessage::mouseMove:
        return described<input::MouseMove>(item);
    case StreamMessage::mouseButton:
        return described<input::MouseButton>(item);
    case StreamMessage::scroll:
        return described<input::Scroll>(item);
    case StreamMessage::keyEvent:
        return described<input::KeyEvent>(item);
    case StreamMessage::modifiers:
        return described<input::Modifiers>(item);
    case StreamMessage::text:
        return described<input::TypedText>(item);
    default:
        // Frames that are not input describe as empty, so batches() leaves lone ones out.
        return {};
    }
}

} // namespace

// A lone input event travels as its own message; several as one inputBatch.
QList<QStringList> ReceivedInput::batches(const TestHost& host)
{
    QList<QStringList> all;
    const auto viewer = host.latest();
    // A host that no viewer reached gives no batches.
    if (!viewer)
        return all;
    for (const StreamMessage::Frame& message : viewer->messages) {
        if (message.type == StreamMessage::inputBatch) {
            QStringList batch;
            // A batch payload that fails to unpack is still added, as an empty batch.
            for (const StreamMessage::Frame& item :
                 unpackInputBatch(message.payload).value_or(QList<StreamMessage::Frame>()))
                batch << describe(item);
            all << batch;
        } else if (const QString event = describe(message); !event.isEmpty()) {
            all << QStringList{event};
        }
    }
    return all;
}

QStringList ReceivedInput::events(const TestHost& host)
{
    QStringList all;
    // Batches are joined in the order they arrived.
    for (const QStringList& batch : batches(host))
        all << batch;
    return all;
}

} // namespace ryn::test
