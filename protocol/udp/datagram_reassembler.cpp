/*
 * Rebuilds messages from the data and parity fragments of the direct UDP path. receive() decodes
 * each packet, drops timed-out entries, and files the fragment into the DangGhep entry in dang_
 * for its message ID. That entry holds its fragments in groups of 8 beside each group's parity,
 * and a group missing one fragment is rebuilt from the parity. When every fragment is in, the
 * joined message is returned and its ID goes into daXong_, a set bounded in FIFO order by
 * thuTuDaXong_. missingIndices() builds NACK requests from the same entries. Every entry dropped
 * unfinished adds to soKhungMat_, which takeSoKhungMat() reads and resets.
 */
#include "protocol/udp/datagram_reassembler.h"

#include "base/big_endian.h"
#include "protocol/udp/byte_blocks.h"

#include <algorithm>

namespace ryn {

using Reassembler = DatagramPipe::Reassembler;

namespace {

QByteArrayView payloadOf(const QByteArray& packet)
{
    return QByteArrayView(packet).sliced(DatagramPipe::headerSize);
}

} // namespace

Reassembler::Reassembler(Times times) : times_(times) {}

Reassembler::Result Reassembler::receive(const QByteArray& packet, Clock::time_point now)
{
    const auto decoded = Header::decode(packet);
    // Control packets and NACKs are the pipe's own business and never touch this state.
    if (!decoded || decoded->first.total == 0)
        return {};
    const Header& header = decoded->first;
    expire(now);
    // A late or resent fragment of a finished message is acknowledged again when it asks, without
    // a second delivery.
    if (daXong_.count(header.messageID))
        return {std::nullopt, header.needsAck ? std::optional(header.messageID) : std::nullopt};
    if (header.total > maxFragments)
        return {};
    DangGhep& entry = entryFor(header.messageID, header.total, now);
    entry.mocMoiNhat = now;
    // A message that asks for an ack is given up only once its fragments stop coming: its sender
    // paces it, so a large one at a low rate takes longer than the limit, and it resends the
    // message until it is acknowledged.
    if (header.needsAck)
        entry.deadline = std::max(entry.deadline, now + times_.hanGhep);
    if (entry.total != header.total) {
        // A fragment that disagrees on the total drops the whole entry.
        dang_.erase(header.messageID);
        return {};
    }
    // Data index 19 goes to group 2, slot 3; a parity packet's index already is its group.
    const int groupIndex = header.isFec ? header.index : header.index / parityGroup;
    Group& group = entry.groups[groupIndex];
    if (header.isFec) {
        group.parity = packet; // a later parity for the same group replaces the earlier
    } else if (QByteArray& slot = group.parts[header.index % parityGroup]; slot.isNull()) {
        slot = packet; // a duplicate of a filled slot changes nothing
        ++group.received;
        ++entry.received;
    }
    const bool mayRebuild = !group.parity.isNull() && entry.received < entry.total;
    if (mayRebuild && recoverFromParity(group, groupSize(entry, groupIndex)))
        ++entry.received;
    if (entry.received < entry.total)
        return {};
    // Joined before the erase, which would free the entry it reads.
    QByteArray message = joined(entry);
    dang_.erase(header.messageID);
    markCompleted(header.messageID);
    return {std::move(message), header.needsAck ? std::optional(header.messageID) : std::nullopt};
}

Reassembler::DangGhep& Reassembler::entryFor(quint32 messageID, int total, Clock::time_point now)
{
    if (const auto found = dang_.find(messageID); found != dang_.end())
        return found->second;
    // At the cap, the entry with the oldest mocMoiNhat is dropped and counted as lost.
    if (dang_.size() >= maxInProgress)
        evictStalest();
    DangGhep& entry = dang_[messageID];
    entry.total = total;
    entry.deadline = now + times_.hanGhep;
    entry.mocMoiNhat = now;
    return entry;
}

void Reassembler::expire(Clock::time_point now)
{
    // Strict <: an entry whose deadline equals now survives this call.
    soKhungMat_ += int(std::erase_if(dang_, [now](const auto& item) { return item.second.deadline < now; }));
}

void Reassembler::evictStalest()
{
    const auto stalest = std::min_element(dang_.begin(), dang_.end(), [](const auto& a, const auto& b) {
        return a.second.mocMoiNhat < b.second.mocMoiNhat;
    });
    dang_.erase(stalest);
    ++soKhungMat_;
}

int Reassembler::groupSize(const DangGhep& entry, int group)
{
    // The last group may be short: with total 17, group 2 holds 1 fragment.
    return std::min(parityGroup, entry.total - group * parityGroup);
}

// Groups are independent and a group can only become rebuildable when one of its own fragments or
// its parity arrives, so looking at the group of the newest packet finds every rebuild there is.
bool Reassembler::recoverFromParity(Group& group, int size)
{
    const QByteArrayView parity = payloadOf(group.parity);
    // Needs the 2-byte length field and at least one block byte, and exactly one fragment missing
    // from the group.
    if (parity.size() < 3 || group.received != size - 1)
        return false;
    const auto missing = std::find_if(group.parts.begin(), group.parts.begin() + size,
                                      [](const QByteArray& slot) { return slot.isNull(); });
    quint16 length = *BigEndianReader(parity).u16();
    const QByteArrayView block = parity.sliced(2);
    QByteArray rebuilt(headerSize + block.size(), Qt::Uninitialized);
    // The rebuilt fragment gets a zeroed header; only its payload is read later.
    std::fill_n(rebuilt.data(), headerSize, '\0');
    copyInto(rebuilt.data() + headerSize, block);
    for (auto slot = group.parts.begin(); slot != group.parts.begin() + size; ++slot) {
        if (slot == missing)
            continue;
        xorInto(rebuilt.data() + headerSize, block.size(), payloadOf(*slot));
        length ^= quint16(payloadOf(*slot).size());
    }
    // With payloads of 1200 and 100 bytes and the 100 missing, length is 1200 ^ 100 ^ 1200 = 100
    // and the packet is cut to 9 + 100 bytes. A result of 0 or longer than the block is refused,
    // so an empty fragment is never rebuilt.
    if (length == 0 || length > block.size())
        return false;
    rebuilt.truncate(headerSize + length);
    *missing = std::move(rebuilt);
    ++group.received;
    return true;
}

void Reassembler::markCompleted(quint32 messageID)
{
    daXong_.insert(messageID);
    thuTuDaXong_.push_back(messageID);
    // The oldest remembered ID is forgotten first; a fragment of it arriving later starts a new
    // entry.
    if (thuTuDaXong_.size() > maxRemembered) {
        daXong_.erase(thuTuDaXong_.front());
        thuTuDaXong_.pop_front();
    }
}

QByteArray Reassembler::joined(const DangGhep& entry)
{
    const int groupCount = (entry.total + parityGroup - 1) / parityGroup;
    qsizetype size = 0;
    for (const auto& [index, group] : entry.groups) {
        for (const QByteArray& slot : group.parts)
            size += slot.isNull() ? 0 : slot.size() - headerSize;
    }
    QByteArray message(size, Qt::Uninitialized);
    char* out = message.data();
    for (int index = 0; index < groupCount; ++index) {
        // Every group exists here: all total fragments arrived, and each one created its group.
        const Group& group = entry.groups.find(index)->second;
        for (int slot = 0; slot < groupSize(entry, index); ++slot) {
            out = copyInto(out, payloadOf(group.parts[slot]));
        }
    }
    return message;
}

QList<Reassembler::Missing> Reassembler::missingIndices(Clock::time_point now)
{
    QList<Missing> due;
    for (auto& [messageID, entry] : dang_) {
        // Skipped once asked maxRequests times, or while the last packet or request is newer than
        // nackDelay.
        if (entry.soLanXin >= maxRequests || now - entry.mocMoiNhat < times_.nackDelay)
            continue;
        Missing request{messageID, {}};
        for (int index = 0; index < entry.total; ++index) {
            // A group never created means all its indices are missing.
            const auto group = entry.groups.find(index / parityGroup);
            if (group == entry.groups.end() || group->second.parts[index % parityGroup].isNull())
                request.indices.append(quint16(index));
        }
        if (request.indices.isEmpty())
            continue;
        ++entry.soLanXin;
        // Restarting the wait spaces successive requests for one message at least nackDelay apart.
        entry.mocMoiNhat = now;
        due.append(std::move(request));
    }
    return due;
}

int Reassembler::takeSoKhungMat()
{
    return std::exchange(soKhungMat_, 0);
}

} // namespace ryn
