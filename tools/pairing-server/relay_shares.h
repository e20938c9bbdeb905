#pragma once

#include <QByteArray>
#include <QHash>

#include <optional>
#include <utility>

namespace ryn::pairing_server {

// Whose the bytes the relay holds are, and which bound a new take would pass. The bytes count in
// the relay's total and against networks (an address, its /64 for IPv6), in two ways: against the
// network of the side that sends them, from a message's first byte until it is written or dropped,
// and, from the moment the message is read whole, against the network of the side that is to
// read it, until it is written. So everything the sides of one network hold counts together, host
// sides included however many IDs they registered, and a pipe whose reader is slow costs the
// reader's network as well as the sender's. Each way a network holds at most its share.
//
// The last part of the total is kept for networks that hold little (a new session's handshake):
// they pass every network's bound. Past half of the rest the relay is pressed, and a network grows
// only within its part: the rest shared out among the networks that hold something and one more,
// so that the next to come finds its part free (two largest takes at the least). A sender with
// nothing else on its way may still finish the message it reads within its share, and a message
// may go to a reader's network for which nothing waits: only those fill the relay past the parts,
// and the networks they hold room of are beyond their parts.
//
// Bookkeeping alone: RelayBudget holds it under its lock and decides who waits.
class RelayShares {
public:
    using Network = QByteArray;

    struct Limits {
        qint64 total = 0;
        qint64 perNetwork = 0;
    };

    // `bytes` more for the message a side of `network` reads, of which it holds `holding` already;
    // `reader`: the network of its pipe's other side, once that has joined.
    struct Take {
        Take(Network from, qint64 count, qint64 held = 0, std::optional<Network> readBy = std::nullopt)
            : network(std::move(from)), bytes(count), holding(held), reader(std::move(readBy))
        {
        }

        Network network;
        qint64 bytes = 0;
        qint64 holding = 0;
        std::optional<Network> reader;
    };

    // The bound a take would pass: the sender's share or part, the reader network's (what waits
    // for it), or the relay's total.
    enum class Bound { share, part, reader, total };

    // Room told to takers that have yet to take it, which nobody else may take meanwhile.
    struct Promised {
        QHash<Network, qint64> byNetwork;
        qint64 total = 0;
    };

    // What a give-back changed for those waiting.
    enum class Freed { networks, everyNetwork };

    explicit RelayShares(const Limits& limits);

    // The first bound `take` would pass, the room promised to others counted as held.
    std::optional<Bound> refusal(const Take& take, const Promised& promised) const;
    // Whether `take` is one of a network that holds little, for which the reserve is kept.
    bool isLight(const Take& take, const Promised& promised) const;
    void add(const Take& take);
    // A message read whole waits for a reader of `reader`: what it holds counts against that too.
    void addWaiting(const Network& reader, qint64 bytes);
    // `bytes` go: sent from `network`, and waiting for `reader` when one is given. Says whether
    // only these networks' bounds moved, or every network's part (a network holds nothing any more,
    // or the relay is no longer pressed).
    Freed remove(const Network& network, qint64 bytes, const std::optional<Network>& reader);
    // Whether `network` holds more than its part, sent or waiting for its readers, while the relay
    // is pressed.
    bool beyondShare(const Network& network) const;

    qint64 total() const { return total_; }
    qint64 largestTake() const { return largestTake_; }

private:
    struct Load {
        qint64 sent = 0;
        qint64 waiting = 0;
    };

    // What `network` holds of `kind`, with what was promised to it.
    qint64 heldBy(const Network& network, qint64 Load::*kind, const Promised& promised) const;
    // A network's part of the relay while it is pressed; `network` counts among the holders.
    qint64 partOf(const Network& network) const;
    std::optional<Bound> senderRefusal(const Take& take, const Promised& promised, bool pressed) const;
    std::optional<Bound> readerRefusal(const Take& take, const Promised& promised, bool pressed) const;

    const Limits limits_;
    const qint64 reserve_; // the last part of the total, for networks that hold little
    const qint64 light_;   // what such a network holds at most
    const qint64 largestTake_;
    const qint64 mark_;      // the total less its reserve
    const qint64 pressed_;   // past this the relay is pressed
    const qint64 unpressed_; // at or below this no take presses it

    qint64 total_ = 0;
    QHash<Network, Load> loads_;
};

} // namespace ryn::pairing_server
