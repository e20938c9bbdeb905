#include "protocol/udp/datagram_reassembler.h"

#include "base/big_endian.h"

#include <algorithm>

namespace ryn {

using Reassembler = DatagramPipe::Reassembler;

Reassembler::Reassembler(Times times) : times_(times) {}

Reassembler::Result Reassembler::receive(const QByteArray& packet, Clock::time_point now)
{
    const auto decoded = Header::decode(packet);
    // Control packets and NACKs are the pipe's own business and never touch this state.
    if (!decoded || decoded->first.total == 0)
        return {};
    const Header& header = decoded->first;
    expire(now);
    if (daXong_.count(header.messageID))
        return {std::nullopt, header.needsAck ? std::optional(header.messageID) : std::nullopt};
    if (header.total > maxFragments)
        return {};
    DangGhep& entry = entryFor(header.messageID, header.total, now);
    entry.mocMoiNhat = now;
    if (entry.total != header.total) {
        dang_.erase(header.messageID);
        return {};
    }
    const Piece piece{packet, headerSize};
    const int group = header.isFec ? header.index : header.index / parityGroup;
    if (header.isFec)
        entry.fec.insert_or_assign(group, piece);
    else
        entry.parts.emplace_hint(entry.parts.end(), header.index, piece);
    if (!entry.fec.empty() && int(entry.parts.size()) < entry.total)
        recoverFromParity(entry, group);
    if (int(entry.parts.size()) < entry.total)
        return {};
    QByteArray message = joined(entry);
    dang_.erase(header.messageID);
    markCompleted(header.messageID);
    return {std::move(message), header.needsAck ? std::optional(header.messageID) : std::nullopt};
}

Reassembler::DangGhep& Reassembler::entryFor(quint32 messageID, int total, Clock::time_point now)
{
    if (const auto found = dang_.find(messageID); found != dang_.end())
        return found->second;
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

// Groups are independent and a group can only become rebuildable when one of its own fragments or
// its parity arrives, so looking at the group of the newest packet finds every rebuild there is.
void Reassembler::recoverFromParity(DangGhep& entry, int group)
{
    const auto parity = entry.fec.find(group);
    if (parity == entry.fec.end())
        return;
    const QByteArrayView stored = parity->second.payload();
    const int first = group * parityGroup;
    const int end = std::min(entry.total, first + parityGroup);
    if (stored.size() < 3 || first >= end)
        return;
    const auto present = [&](int index) { return entry.parts.count(index) != 0; };
    int missing = -1;
    for (int index = first; index < end; ++index) {
        if (present(index))
            continue;
        if (missing >= 0)
            return;
        missing = index;
    }
    if (missing < 0)
        return;
    quint16 length = *BigEndianReader(stored).u16();
    QByteArray buffer = stored.sliced(2).toByteArray();
    for (auto it = entry.parts.lower_bound(first); it != entry.parts.end() && it->first < end; ++it) {
        xorInto(buffer, it->second.payload());
        length ^= quint16(it->second.payload().size());
    }
    if (length == 0 || length > buffer.size())
        return;
    buffer.truncate(length);
    entry.parts.emplace(missing, Piece{std::move(buffer), 0});
}

void Reassembler::markCompleted(quint32 messageID)
{
    daXong_.insert(messageID);
    thuTuDaXong_.push_back(messageID);
    if (thuTuDaXong_.size() > maxRemembered) {
        daXong_.erase(thuTuDaXong_.front());
        thuTuDaXong_.pop_front();
    }
}

QByteArray Reassembler::joined(const DangGhep& entry)
{
    qsizetype size = 0;
    for (const auto& [index, piece] : entry.parts)
        size += piece.payload().size();
    QByteArray message;
    message.reserve(size);
    for (const auto& [index, piece] : entry.parts)
        message.append(piece.payload());
    return message;
}

QList<Reassembler::Missing> Reassembler::missingIndices(Clock::time_point now)
{
    QList<Missing> due;
    for (auto& [messageID, entry] : dang_) {
        if (entry.soLanXin >= maxRequests || now - entry.mocMoiNhat < times_.nackDelay)
            continue;
        Missing request{messageID, {}};
        auto next = entry.parts.begin();
        for (int index = 0; index < entry.total; ++index) {
            if (next != entry.parts.end() && next->first == index)
                ++next;
            else
                request.indices.append(quint16(index));
        }
        if (request.indices.isEmpty())
            continue;
        ++entry.soLanXin;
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
