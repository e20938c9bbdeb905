#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <utility>

namespace ryn {

// The packet format of the direct UDP path. Every packet starts with a 9-byte header: flags
// (bit 0 needs an acknowledgement, bit 1 NACK, bit 2 parity), message ID, index and total, all
// big-endian, then its payload. A message travels as data fragments of at most 1200 bytes; an
// unacknowledged one may add one XOR parity fragment per group of 8 data fragments. Control
// packets (acknowledgements, round-trip probes) and NACKs have total 0.
struct DatagramPipe {
    static constexpr qsizetype headerSize = 9;
    static constexpr qsizetype fragmentPayload = 1200;
    static constexpr int parityGroup = 8;
    static constexpr int maxTotal = 65535;
    // A NACK never asks for more fragments than this, so it is no longer than a full data fragment:
    // it crosses every path the fragments cross and fits a receiver's 1500-byte read.
    static constexpr qsizetype maxNackIndices = fragmentPayload / 2;

    struct Header {
        bool needsAck = false;
        quint32 messageID = 0;
        int index = 0;
        int total = 0;
        bool isNack = false;
        bool isFec = false;

        // The header and the payload (a view into `packet`); nothing for a packet that is too
        // short, a data index outside the message, or a parity group that starts past its end.
        static std::optional<std::pair<Header, QByteArrayView>> decode(QByteArrayView packet);
    };

    // How many data fragments a message of `size` bytes takes (one for an empty message).
    static qsizetype fragmentCount(qsizetype size);
    // The data fragments of a message in index order; empty when it needs more than 65535.
    static QList<QByteArray> fragment(QByteArrayView message, quint32 messageID, bool needsAck);

    // One parity packet per group of 8 fragments that has at least two of them, in group order.
    static QList<QByteArray> parityFragments(const QList<QByteArray>& fragments, quint32 messageID);

    static QByteArray controlPacket(quint32 messageID, QByteArrayView payload);
    static QByteArray nackPacket(quint32 messageID, const QList<quint16>& indices);
    // The NACKs that ask for all the indices, in order, at most maxNackIndices each.
    static QList<QByteArray> nackPackets(quint32 messageID, const QList<quint16>& indices);
    static QList<quint16> nackIndices(QByteArrayView payload);

    class Reassembler;
};

} // namespace ryn
