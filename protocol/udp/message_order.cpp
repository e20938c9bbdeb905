/*
 * Keeps one slot per message, from the next expected number up to the furthest one announced.
 * arrived() creates slots and records each one's kind and timing; completed() stores bodies and
 * hands on the in-order front; expire() lets timed pass-overs happen; probesDue() picks unknown
 * gaps to ask about. Passed-over numbers stay in passed_, so that a late completion can be told
 * apart from a late copy of a message already handed on. A message is held only if arrived() made
 * its slot first.
 */
#include "protocol/udp/message_order.h"

#include "protocol/udp/message_ids.h"

namespace ryn {

MessageOrder::Arrival MessageOrder::arrived(quint32 id, bool reliable, bool paced, Clock::time_point now)
{
    // Rejecting 0 and 0xFFFFFFFF here keeps probe numbers out of the slots and out of distance().
    if (!MessageIDs::isData(id))
        return Arrival::outsideWindow;
    const qint64 offset = MessageIDs::distance(next_, id);
    // Behind next_: lateReliable only when this very number was passed over, so a resent copy of a
    // message already handed on is still accepted and the caller can acknowledge it again.
    if (offset < 0)
        return reliable && passed_.count(id) ? Arrival::lateReliable : Arrival::accepted;
    if (offset >= window)
        return Arrival::outsideWindow;
    // The offset lies in [0, window), so slotAt() adds at most window slots however large the
    // number.
    Slot& slot = slotAt(offset, now);
    slot.lastPacket = now;
    if (reliable)
        slot.kind = Kind::reliable;
    else if (slot.kind == Kind::unknown)
        slot.kind = Kind::unreliable;
    // Only the slots before this one are marked; the message's own slot keeps its own timer.
    if (paced)
        markPacedBefore(offset, now);
    return Arrival::accepted;
}

void MessageOrder::completed(quint32 id, QByteArray message, bool reliable, Release& out)
{
    const qint64 offset = MessageIDs::distance(next_, id);
    if (offset < 0) {
        // Erasing makes a second late copy of a passed-over message return here too, so it is
        // counted or reported once.
        if (passed_.erase(id) == 0)
            return; // a late copy of a message already handed on
        if (reliable)
            out.brokenReliable = id;
        else
            ++out.lost;
        return;
    }
    if (offset >= qint64(slots_.size()))
        return; // never announced by arrived(): nothing to hold it for
    Slot& slot = slots_[std::size_t(offset)];
    // A duplicate completion is dropped and heldBytes_ stays as it is.
    if (slot.message)
        return;
    if (reliable)
        slot.kind = Kind::reliable;
    heldBytes_ += message.size();
    slot.message = std::move(message);
    // With no time given, advance() passes over only when too much is held, never because a wait
    // ran out.
    advance(std::nullopt, Clock::duration::zero(), out);
}

void MessageOrder::expire(Clock::time_point now, Clock::duration extraWait, Release& out)
{
    advance(now, extraWait, out);
}

QList<quint32> MessageOrder::probesDue(Clock::time_point now)
{
    QList<quint32> due;
    for (std::size_t offset = 0; offset < slots_.size() && due.size() < maxProbes; ++offset) {
        Slot& slot = slots_[offset];
        // Slots start with lastProbe at their creation, so a gap is first probed one probeEvery
        // after it became known. Scanning from the front means the cap keeps the oldest gaps.
        if (slot.kind != Kind::unknown || now - slot.lastProbe < times_.probeEvery)
            continue;
        slot.lastProbe = now;
        due.append(MessageIDs::advanced(next_, qint64(offset)));
    }
    return due;
}

MessageOrder::Slot& MessageOrder::slotAt(qint64 offset, Clock::time_point now)
{
    // Every new slot takes now for firstSeen, lastProbe and lastPacket, including the gaps filled
    // in before the announced one.
    while (qint64(slots_.size()) <= offset)
        slots_.push_back(Slot{now, now, now, std::nullopt, Kind::unknown, std::nullopt});
    return slots_[std::size_t(offset)];
}

void MessageOrder::markPacedBefore(qint64 offset, Clock::time_point now)
{
    // Starting at pacedPrefix_ leaves the slots already marked with their earlier time, so a later
    // paced message never restarts a running wait.
    for (; qint64(pacedPrefix_) < offset; ++pacedPrefix_)
        slots_[pacedPrefix_].pacedAfter = now;
}

// Hands on the messages at the front that are in order, passing over the missing ones that may be
// passed over; stops at the first that must still be waited for.
void MessageOrder::advance(std::optional<Clock::time_point> now, Clock::duration extraWait, Release& out)
{
    while (!slots_.empty()) {
        Slot& front = slots_.front();
        if (front.message) {
            heldBytes_ -= front.message->size();
            out.messages.append(std::move(*front.message));
            popFront();
            continue;
        }
        // Once more than maxHeldBytes is held, every missing front message that is not
        // acknowledged is passed over at once. An acknowledged one blocks and is reported, for
        // example with next_ 1 holding 1 and 33554433 bytes held behind it.
        const bool overfull = heldBytes_ > maxHeldBytes;
        if (front.kind == Kind::reliable) {
            if (overfull)
                out.brokenReliable = next_;
            return;
        }
        if (!overfull && !mayPassOver(front, now, extraWait))
            return;
        passOver();
    }
}

bool MessageOrder::mayPassOver(const Slot& front, std::optional<Clock::time_point> now,
                               Clock::duration extraWait) const
{
    if (!now)
        return false;
    const Clock::duration wait = times_.gapWait + extraWait;
    switch (front.kind) {
    case Kind::reliable:
        return false;
    case Kind::unreliable:
        return *now - front.lastPacket >= wait;
    case Kind::unknown:
        // longWait is not stretched by extraWait; the paced wait is.
        return (front.pacedAfter && *now - *front.pacedAfter >= wait) || *now - front.firstSeen >= times_.longWait;
    }
    return false;
}

void MessageOrder::passOver()
{
    passed_.insert(next_);
    passedOrder_.push_back(next_);
    // Only the newest maxPassed numbers are remembered; an older one that comes late counts as a
    // plain late copy.
    if (passedOrder_.size() > maxPassed) {
        passed_.erase(passedOrder_.front());
        passedOrder_.pop_front();
    }
    popFront();
}

void MessageOrder::popFront()
{
    slots_.pop_front();
    // Removing the front shifts every index down by one, so the paced prefix shrinks with it.
    if (pacedPrefix_ > 0)
        --pacedPrefix_;
    next_ = MessageIDs::after(next_);
}

} // namespace ryn
