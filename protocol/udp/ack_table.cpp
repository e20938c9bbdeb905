/*
 * Tracks unacknowledged reliable messages by ID along with a running total of their bytes. Every
 * add, acknowledge, give-up and clear keeps that total in step with the entries. due resends
 * entries past their time and drops those out of resends, and each new due time adds the crossing
 * time of the waiting bytes.
 */
#include "protocol/udp/ack_table.h"

namespace ryn {

void AckTable::add(quint32 id, QList<QByteArray> packets, qsizetype bytes, Clock::time_point now, int rate)
{
    // Re-adding an ID replaces its entry, so its old bytes leave the total first.
    if (const auto old = entries_.find(id); old != entries_.end())
        bytes_ -= old->second.bytes;
    bytes_ += bytes;
    entries_[id] = Entry{std::move(packets), bytes, dueFrom(now, rate), 0};
}

bool AckTable::acknowledge(quint32 id)
{
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return false;
    bytes_ -= found->second.bytes;
    entries_.erase(found);
    return true;
}

AckTable::Due AckTable::due(Clock::time_point now, int rate)
{
    Due due;
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& entry = it->second;
        if (now <= entry.dueAt) {
            ++it;
        } else if (entry.tries >= times_.maxResends) {
            bytes_ -= entry.bytes;
            it = entries_.erase(it);
            ++due.givenUp;
        } else {
            ++entry.tries;
            entry.dueAt = dueFrom(now, rate);
            due.resend.append({it->first, entry.packets});
            ++it;
        }
    }
    return due;
}

void AckTable::clear()
{
    entries_.clear();
    bytes_ = 0;
}

const QList<QByteArray>* AckTable::packets(quint32 id) const
{
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second.packets;
}

AckTable::Clock::time_point AckTable::dueFrom(Clock::time_point now, int rate) const
{
    // Counts bytes_ after the new message is included; for example, 250000 bytes at 4000000 bit/s
    // add 0.5 s to the default 150 ms. A rate of zero or less adds nothing.
    const double crossing = rate > 0 ? double(bytes_) * 8.0 / rate : 0.0;
    return now + times_.resendAfter
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(crossing));
}

} // namespace ryn
