#include "protocol/udp/datagram_pipe.h"

#include "base/big_endian.h"

#include <algorithm>

namespace ryn {

namespace {

enum Flag : quint8 { needsAckFlag = 0x01, nackFlag = 0x02, fecFlag = 0x04 };

// A packet with its header written and room reserved for exactly `payloadSize` more bytes.
QByteArray startPacket(quint8 flags, quint32 messageID, int index, int total, qsizetype payloadSize)
{
    QByteArray packet;
    packet.reserve(DatagramPipe::headerSize + payloadSize);
    BigEndianWriter out(packet);
    out.u8(flags);
    out.u32(messageID);
    out.u16(quint16(index));
    out.u16(quint16(total));
    return packet;
}

// The parity packet of one group, or nothing when the group has none.
std::optional<QByteArray> parityOfGroup(const QList<QByteArray>& group, quint32 messageID, int groupIndex, int total)
{
    if (group.size() < 2)
        return std::nullopt;
    QList<QByteArrayView> payloads;
    for (const QByteArray& fragment : group) {
        const auto decoded = DatagramPipe::Header::decode(fragment);
        if (!decoded)
            return std::nullopt;
        payloads.append(decoded->second);
    }
    const qsizetype longest =
        std::max_element(payloads.begin(), payloads.end(), [](auto a, auto b) { return a.size() < b.size(); })->size();
    if (longest == 0)
        return std::nullopt;
    QByteArray block(longest, '\0');
    quint16 lengths = 0;
    for (const QByteArrayView payload : payloads) {
        DatagramPipe::xorInto(block, payload);
        lengths ^= quint16(payload.size());
    }
    QByteArray packet = startPacket(fecFlag, messageID, groupIndex, total, 2 + longest);
    BigEndianWriter out(packet);
    out.u16(lengths);
    out.bytes(block);
    return packet;
}

} // namespace

std::optional<std::pair<DatagramPipe::Header, QByteArrayView>> DatagramPipe::Header::decode(QByteArrayView packet)
{
    BigEndianReader in(packet);
    const auto flags = in.u8();
    const auto messageID = in.u32();
    const auto index = in.u16();
    const auto total = in.u16();
    if (!total.has_value())
        return std::nullopt;
    Header header;
    header.needsAck = *flags & needsAckFlag;
    header.messageID = *messageID;
    header.index = *index;
    header.total = *total;
    if ((*flags & fecFlag) && header.total != 0) {
        if (header.total <= header.index * parityGroup)
            return std::nullopt;
        header.isFec = true;
    } else {
        if (header.total != 0 && header.index >= header.total)
            return std::nullopt;
        header.isNack = (*flags & nackFlag) && header.total == 0;
    }
    return std::pair{header, in.rest()};
}

QList<QByteArray> DatagramPipe::fragment(QByteArrayView message, quint32 messageID, bool needsAck)
{
    const qsizetype size = message.size();
    const qsizetype total = size == 0 ? 1 : (size + fragmentPayload - 1) / fragmentPayload;
    if (total > maxTotal)
        return {};
    QList<QByteArray> packets;
    packets.reserve(total);
    for (qsizetype i = 0; i < total; ++i) {
        const qsizetype start = i * fragmentPayload;
        const QByteArrayView payload = message.sliced(start, std::min(fragmentPayload, size - start));
        QByteArray packet = startPacket(needsAck ? needsAckFlag : 0, messageID, int(i), int(total), payload.size());
        packet.append(payload);
        packets.append(std::move(packet));
    }
    return packets;
}

QList<QByteArray> DatagramPipe::parityFragments(const QList<QByteArray>& fragments, quint32 messageID)
{
    const qsizetype count = fragments.size();
    QList<QByteArray> packets;
    if (count < 2)
        return packets;
    for (qsizetype first = 0; first < count; first += parityGroup) {
        const auto group = fragments.mid(first, parityGroup);
        if (auto packet = parityOfGroup(group, messageID, int(first / parityGroup), int(count)))
            packets.append(std::move(*packet));
    }
    return packets;
}

QByteArray DatagramPipe::controlPacket(quint32 messageID, QByteArrayView payload)
{
    QByteArray packet = startPacket(0, messageID, 0, 0, payload.size());
    packet.append(payload);
    return packet;
}

QByteArray DatagramPipe::nackPacket(quint32 messageID, const QList<quint16>& indices)
{
    QByteArray packet = startPacket(nackFlag, messageID, 0, 0, 2 * indices.size());
    BigEndianWriter out(packet);
    for (const quint16 index : indices)
        out.u16(index);
    return packet;
}

QList<quint16> DatagramPipe::nackIndices(QByteArrayView payload)
{
    QList<quint16> indices;
    BigEndianReader in(payload);
    while (const auto index = in.u16())
        indices.append(*index);
    return indices;
}

void DatagramPipe::xorInto(QByteArray& block, QByteArrayView bytes)
{
    const qsizetype count = std::min(block.size(), bytes.size());
    auto* target = reinterpret_cast<unsigned char*>(block.data());
    const auto* source = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < count; ++i)
        target[i] ^= source[i];
}

} // namespace ryn
