#include "viewer/window/testing/received_input.h"

#include "base/big_endian.h"
#include "protocol/session/input_batch.h"

namespace ryn::test {

namespace {

QString describe(const StreamMessage::Frame& item)
{
    BigEndianReader reader(item.payload);
    switch (item.type) {
    case StreamMessage::mouseMove: {
        const float x = reader.f32().value_or(-1);
        const float y = reader.f32().value_or(-1);
        return QStringLiteral("move %1 %2").arg(double(x), 0, 'f', 3).arg(double(y), 0, 'f', 3);
    }
    case StreamMessage::mouseButton:
        return QStringLiteral("button %1 %2").arg(int(reader.u8().value_or(255))).arg(int(reader.u8().value_or(255)));
    case StreamMessage::scroll: {
        const float dx = reader.f32().value_or(-1);
        const float dy = reader.f32().value_or(-1);
        return QStringLiteral("scroll %1 %2").arg(double(dx), 0, 'f', 1).arg(double(dy), 0, 'f', 1);
    }
    case StreamMessage::keyEvent: {
        const quint16 code = reader.u16().value_or(0xffff);
        return QStringLiteral("key %1 %2").arg(code).arg(int(reader.u8().value_or(255)));
    }
    case StreamMessage::modifiers:
        return QStringLiteral("mods %1").arg(int(reader.u8().value_or(255)));
    case StreamMessage::text:
        return QStringLiteral("text ") + QString::fromUtf8(item.payload);
    default:
        return {};
    }
}

} // namespace

// A lone input event travels as its own message; several as one inputBatch.
QList<QStringList> ReceivedInput::batches(const TestHost& host)
{
    QList<QStringList> all;
    const auto viewer = host.latest();
    if (!viewer)
        return all;
    for (const StreamMessage::Frame& message : viewer->messages) {
        if (message.type == StreamMessage::inputBatch) {
            QStringList batch;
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
    for (const QStringList& batch : batches(host))
        all << batch;
    return all;
}

} // namespace ryn::test
