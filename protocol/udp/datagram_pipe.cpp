/*
 * Builds and parses packets of the direct UDP path. startPacket() allocates each packet at exactly
 * its final size and writes the 9-byte header, and every builder fills the payload after it.
 * fragment() slices a message into 1200-byte payloads, parityFragments() XORs each group of up to
 * 8 data fragments into one parity packet, and the control and NACK builders write total-0
 * packets. Header::decode() is the one parser, and parityOfGroup() also uses it to find payloads.
 * Nothing here keeps state.
 */
#include "protocol/udp/datagram_pipe.h"

#include "base/big_endian.h"
#include "protocol/udp/byte_blocks.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <span>

namespace ryn {

namespace {

using FragmentSpan = std::span<const QByteArray>;

enum Flag : quint8 { needsAckFlag = 0x01, nackFlag = 0x02, fecFlag = 0x04 };

// A packet of exactly its final size with the header written; the payload is left for the caller.
QByteArray startPacket(quint8 flags, quint32 messageID, int index, int total, qsizetype payloadSize)
{
    // Header offsets: flags at 0, message ID at 1, index at 5, total at 7; index and total are cut
    // to 16 bits.
    QByteArray packet(DatagramPipe::headerSize + payloadSize, Qt::Uninitialized);
    char* header = packet.data();
    header[0] = char(flags);
    qToBigEndian(messageID, header + 1);
    qToBigEndian(quint16(index), header + 5);
    qToBigEndian(quint16(total), header + 7);
    return packet;
}

char* payloadOf(QByteArray& packet)
{
    return packet.data() + DatagramPipe::headerSize;
}

// The parity packet of one group, or nothing when the group has none.
std::optional<QByteArray> parityOfGroup(FragmentSpan group, quint32 messageID, int groupIndex, int total)
{
    if (group.size() < 2)
        return std::nullopt;
    qsizetype longest = 0;
    for (const QByteArray& fragment : group) {
        const auto decoded = DatagramPipe::Header::decode(fragment);
        if (!decoded)
            return std::nullopt;
        longest = std::max(longest, decoded->second.size());
    }
    if (longest == 0)
        return std::nullopt;
    // The payload is the XOR of all payload lengths in 2 bytes, then a block as long as the
    // longest payload, with shorter payloads counting as zero-padded. For payloads of 1200 and 100
    // bytes the lengths field is 1200 ^ 100 and the block is 1200 bytes. The index field holds the
    // group number, not a fragment index.
    QByteArray packet = startPacket(fecFlag, messageID, groupIndex, total, 2 + longest);
    char* block = payloadOf(packet) + 2;
    std::memset(block, 0, size_t(longest));
    quint16 lengths = 0;
    for (const QByteArray& fragment : group) {
        const QByteArrayView payload = QByteArrayView(fragment).sliced(DatagramPipe::headerSize);
        xorInto(block, longest, payload);
        lengths ^= quint16(payload.size());
    }
    qToBigEndian(lengths, payloadOf(packet));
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
    // A parity index is a group number, and the group must start inside the message: index 2 with
    // total 17 starts at fragment 16 and is kept, while index 3 would start at 24 and is rejected.
    if ((*flags & fecFlag) && header.total != 0) {
        if (header.total <= header.index * parityGroup)
            return std::nullopt;
        header.isFec = true;
    } else {
        if (header.total != 0 && header.index >= header.total)
            return std::nullopt;
        // Bit 1 marks a NACK only with total 0; with a total the packet is data, and bit 2 with
        // total 0 falls here as a control packet.
        header.isNack = (*flags & nackFlag) && header.total == 0;
    }
    return std::pair{header, in.rest()};
}

qsizetype DatagramPipe::fragmentCount(qsizetype size)
{
    // Rounds up: 2500 bytes take 3 fragments, the last holding 100; an empty message still takes
    // one empty fragment.
    return size == 0 ? 1 : (size + fragmentPayload - 1) / fragmentPayload;
}

QList<QByteArray> DatagramPipe::fragment(QByteArrayView message, quint32 messageID, bool needsAck)
{
    const qsizetype size = message.size();
    const qsizetype total = fragmentCount(size);
    // 65535 is the largest count the 16-bit total field holds.
    if (total > maxTotal)
        return {};
    QList<QByteArray> packets;
    packets.reserve(total);
    for (qsizetype i = 0; i < total; ++i) {
        const qsizetype start = i * fragmentPayload;
        const QByteArrayView payload = message.sliced(start, std::min(fragmentPayload, size - start));
        QByteArray packet = startPacket(needsAck ? needsAckFlag : 0, messageID, int(i), int(total), payload.size());
        copyInto(payloadOf(packet), payload);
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
        const FragmentSpan group(fragments.constData() + first, std::min<qsizetype>(parityGroup, count - first));
        // Groups start at fragments 0, 8, 16 and so on; with 17 fragments the third group has one
        // fragment and gets no parity.
        if (auto packet = parityOfGroup(group, messageID, int(first / parityGroup), int(count)))
            packets.append(std::move(*packet));
    }
    return packets;
}

QByteArray DatagramPipe::controlPacket(quint32 messageID, QByteArrayView payload)
{
    QByteArray packet = startPacket(0, messageID, 0, 0, payload.size());
    copyInto(payloadOf(packet), payload);
    return packet;
}

QByteArray DatagramPipe::nackPacket(quint32 messageID, const QList<quint16>& indices)
{
    QByteArray packet = startPacket(nackFlag, messageID, 0, 0, 2 * indices.size());
    char* out = payloadOf(packet);
    for (const quint16 index : indices) {
        qToBigEndian(index, out);
        out += 2;
    }
    return packet;
}

QList<QByteArray> DatagramPipe::nackPackets(quint32 messageID, const QList<quint16>& indices)
{
    QList<QByteArray> packets;
    for (qsizetype first = 0; first < indices.size(); first += maxNackIndices)
        packets.append(nackPacket(messageID, indices.mid(first, maxNackIndices)));
    return packets;
}

QList<quint16> DatagramPipe::nackIndices(QByteArrayView payload)
{
    QList<quint16> indices;
    BigEndianReader in(payload);
    // Reads 2-byte indices until fewer than 2 bytes remain; a trailing odd byte is ignored.
    while (const auto index = in.u16())
        indices.append(*index);
    return indices;
}

} // namespace ryn
