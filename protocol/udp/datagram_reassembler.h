#pragma once

#include "protocol/udp/datagram_pipe.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace ryn {

// The receiver's side of the packet format: puts messages back together from their data
// fragments, rebuilds one lost fragment per group from its parity, and says which fragments to ask
// for again. Not thread-safe; its pipe calls it under its own lock and passes the time, so that
// tests can move time on without waiting.
//
// Memory stays bounded whatever a sender announces: at most 64 messages in progress, at most 8192
// fragments each, and room is taken only for the parity groups that some packet arrived for.
class DatagramPipe::Reassembler {
public:
    using Clock = std::chrono::steady_clock;

    struct Times {
        // A message not complete this long after its first packet is given up; one that asks
        // for an ack, once this long has passed without a packet of it.
        Clock::duration hanGhep = std::chrono::milliseconds(2000);
        // Missing fragments are asked for once the newest packet (or request) is this old.
        Clock::duration nackDelay = std::chrono::milliseconds(40);
    };

    static constexpr std::size_t maxInProgress = 64;
    static constexpr std::size_t maxRemembered = 256;
    static constexpr int maxFragments = 8192;
    static constexpr int maxRequests = 2;

    struct Result {
        std::optional<QByteArray> message;
        std::optional<quint32> ackID;
    };

    struct Missing {
        quint32 messageID = 0;
        QList<quint16> indices;
    };

    Reassembler() : Reassembler(Times{}) {}
    explicit Reassembler(Times times);

    // Takes one data or parity packet. Gives the message it completes, and the ID to acknowledge
    // when the packet asked for an acknowledgement of a message now or recently completed.
    Result receive(const QByteArray& packet, Clock::time_point now);

    // The messages due for a NACK, each with every index still missing.
    QList<Missing> missingIndices(Clock::time_point now);

    // Messages given up (expired or evicted) since the previous call.
    int takeSoKhungMat();

private:
    // The fragments of one parity group that arrived, and the group's parity packet. Slots hold
    // whole packets, shared with the caller rather than copied; every payload starts after the
    // header, so a rebuilt fragment is stored behind a blank header. A null slot is missing.
    struct Group {
        std::array<QByteArray, parityGroup> parts;
        int received = 0;
        QByteArray parity;
    };

    struct DangGhep {
        int total = 0;
        int received = 0;
        // Only groups that something arrived for, so an announced total reserves nothing.
        std::unordered_map<int, Group> groups;
        Clock::time_point deadline;
        Clock::time_point mocMoiNhat;
        int soLanXin = 0;
    };

    DangGhep& entryFor(quint32 messageID, int total, Clock::time_point now);
    void expire(Clock::time_point now);
    void evictStalest();
    static bool recoverFromParity(Group& group, int size);
    static int groupSize(const DangGhep& entry, int group);
    void markCompleted(quint32 messageID);
    static QByteArray joined(const DangGhep& entry);

    Times times_;
    std::unordered_map<quint32, DangGhep> dang_;
    std::unordered_set<quint32> daXong_;
    std::deque<quint32> thuTuDaXong_;
    int soKhungMat_ = 0;
};

} // namespace ryn
