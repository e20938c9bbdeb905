/*
 * Paces messages with a token bucket: pump() refills budget_ for the time elapsed, up to
 * budgetCap(), then takes packets from the front of waiting_ until the budget is spent. enqueue()
 * also stores the data packets in kept_, and markBegun() flags an entry when its message sends its
 * first packet, which keptPackets() requires before it will return one. Only droppable entries
 * count against maxWaiting.
 */
#include "protocol/udp/pacer.h"

#include <algorithm>

namespace ryn {

namespace {

constexpr double bitsToBytes = 0.125;

} // namespace

Pacer::Pacer(Clock::time_point now, qsizetype overhead, Clock::duration pumpEvery)
    : overhead_(overhead), pumpEvery_(pumpEvery), lastPump_(now)
{
}

double Pacer::bytesPerSecond() const
{
    // Bits per second times 0.125 times 1.25; at 8000000 bps that is 1250000 bytes/s. A negative
    // rate counts as zero.
    return std::max(rate_, 0) * bitsToBytes * headroom;
}

double Pacer::budgetCap() const
{
    // With a 5ms pump period at 1250000 bytes/s: 2 × 0.005 × 1250000 = 12500 bytes. At low rates
    // the 2400-byte floor applies.
    const double periods = periodsOfCredit * std::chrono::duration<double>(pumpEvery_).count();
    return std::max(minBudgetCap, periods * bytesPerSecond());
}

void Pacer::enqueue(quint32 id, QList<QByteArray> packets, const QList<QByteArray>& parity)
{
    // The copy is taken before the parity is appended, so kept_ holds data packets only. Once
    // maxKept is exceeded, the oldest entry is dropped.
    kept_.push_back({id, packets, false});
    if (kept_.size() > maxKept)
        kept_.pop_front();
    packets += parity;
    waiting_.push_back({id, std::move(packets), 0, true});
    dropOldestBeyondLimit();
}

void Pacer::enqueueKept(quint32 id, QList<QByteArray> packets)
{
    waiting_.push_back({id, std::move(packets), 0, false});
}

void Pacer::dropOldestBeyondLimit()
{
    const auto droppable = [](const Waiting& waiting) { return waiting.droppable; };
    // At most one entry is removed per call; since every enqueue() calls this, the count never
    // exceeds maxWaiting. The oldest droppable entry goes, even if it had started to send.
    if (std::size_t(std::count_if(waiting_.begin(), waiting_.end(), droppable)) > maxWaiting)
        waiting_.erase(std::find_if(waiting_.begin(), waiting_.end(), droppable)); // its unsent packets never go
}

QList<QByteArray> Pacer::pump(Clock::time_point now)
{
    // A backwards clock counts as no time, and a stall refills at most 250ms.
    const auto elapsed = std::clamp<Clock::duration>(now - lastPump_, Clock::duration::zero(), maxRefill);
    lastPump_ = now;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    budget_ = std::min(budget_ + seconds * bytesPerSecond(), budgetCap());
    QList<QByteArray> due;
    while (budget_ > 0 && !waiting_.empty()) {
        Waiting& oldest = waiting_.front();
        if (oldest.sent < oldest.packets.size()) {
            if (oldest.sent == 0)
                markBegun(oldest.id);
            QByteArray& packet = oldest.packets[oldest.sent++];
            // Sent packets are moved out of the list, so only sent counts them. The datagram
            // prefix is charged to the budget too.
            budget_ -= double(packet.size() + overhead_);
            due.append(std::move(packet));
        }
        if (oldest.sent == oldest.packets.size())
            waiting_.pop_front();
    }
    // An empty queue keeps at most idleBudget of credit, but any debt is kept.
    if (waiting_.empty())
        budget_ = std::min(budget_, idleBudget);
    return due;
}

void Pacer::markBegun(quint32 id)
{
    const auto found = std::find_if(kept_.begin(), kept_.end(), [id](const Kept& kept) { return kept.id == id; });
    if (found != kept_.end())
        found->begun = true;
}

const QList<QByteArray>* Pacer::keptPackets(quint32 id) const
{
    const auto found = std::find_if(kept_.begin(), kept_.end(), [id](const Kept& kept) { return kept.id == id; });
    // The pointer is into kept_, not a copy; a later enqueue() that pushes this entry out removes
    // what it points to.
    return found != kept_.end() && found->begun ? &found->packets : nullptr;
}

QList<quint32> Pacer::waitingIDs() const
{
    QList<quint32> ids;
    for (const Waiting& waiting : waiting_)
        ids.append(waiting.id);
    return ids;
}

QList<quint32> Pacer::keptIDs() const
{
    QList<quint32> ids;
    for (const Kept& kept : kept_)
        ids.append(kept.id);
    return ids;
}

} // namespace ryn
