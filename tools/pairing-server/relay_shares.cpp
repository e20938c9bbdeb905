#include "tools/pairing-server/relay_shares.h"

#include <algorithm>

namespace ryn::pairing_server {

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

} // namespace

RelayShares::RelayShares(const Limits& limits)
    : limits_(limits)
    , reserve_(limits.total / 16)
    , light_(std::min(mebibyte, limits.perNetwork / 16))
    , largestTake_(std::max<qint64>(1, std::min({mebibyte, limits.perNetwork / 4, (limits.total - reserve_) / 4})))
    , mark_(limits.total - reserve_)
    , pressed_(mark_ / 2)
    , unpressed_(pressed_ - largestTake_)
{
}

qint64 RelayShares::heldBy(const Network& network, qint64 Load::*kind, const Promised& promised) const
{
    const auto load = loads_.constFind(network);
    return (load == loads_.cend() ? 0 : (*load).*kind) + promised.byNetwork.value(network);
}

qint64 RelayShares::partOf(const Network& network) const
{
    // One part more than there are holders: with every holder at its part, the next network to
    // come still finds one.
    const qint64 holders = loads_.size() + (loads_.contains(network) ? 0 : 1);
    return std::min(limits_.perNetwork, std::max(2 * largestTake_, mark_ / (holders + 1)));
}

bool RelayShares::isLight(const Take& take, const Promised& promised) const
{
    return heldBy(take.network, &Load::sent, promised) + take.bytes <= light_;
}

std::optional<RelayShares::Bound> RelayShares::refusal(const Take& take, const Promised& promised) const
{
    // The reserve first: a network that holds little goes on while anything of the total is left,
    // whatever others hold.
    const bool light = isLight(take, promised);
    if (!light) {
        const bool pressed = total_ + promised.total + take.bytes > pressed_;
        if (const auto bound = senderRefusal(take, promised, pressed))
            return bound;
        if (const auto bound = readerRefusal(take, promised, pressed))
            return bound;
    }
    if (total_ + promised.total + take.bytes > (light ? limits_.total : mark_))
        return Bound::total;
    return std::nullopt;
}

std::optional<RelayShares::Bound> RelayShares::senderRefusal(const Take& take, const Promised& promised,
                                                             bool pressed) const
{
    const qint64 had = heldBy(take.network, &Load::sent, promised);
    const qint64 held = had + take.bytes;
    if (held > limits_.perNetwork)
        return Bound::share;
    // Only what waits for its readers counts against its part: a sender with nothing else on its
    // way finishes its message within its share.
    if (pressed && had > take.holding && held > partOf(take.network))
        return Bound::part;
    return std::nullopt;
}

std::optional<RelayShares::Bound> RelayShares::readerRefusal(const Take& take, const Promised& promised,
                                                             bool pressed) const
{
    if (!take.reader)
        return std::nullopt;
    // Once read whole, the message waits for the reader with what waits for it already.
    const qint64 waiting = heldBy(*take.reader, &Load::waiting, promised);
    const qint64 after = waiting + take.holding + take.bytes;
    if (after > limits_.perNetwork || (pressed && waiting > 0 && after > partOf(*take.reader)))
        return Bound::reader;
    return std::nullopt;
}

void RelayShares::add(const Take& take)
{
    total_ += take.bytes;
    loads_[take.network].sent += take.bytes;
}

void RelayShares::addWaiting(const Network& reader, qint64 bytes)
{
    loads_[reader].waiting += bytes;
}

RelayShares::Freed RelayShares::remove(const Network& network, qint64 bytes, const std::optional<Network>& reader)
{
    const qint64 before = total_;
    const qsizetype holders = loads_.size();
    const auto lower = [this, bytes](const Network& key, qint64 Load::*kind) {
        const auto load = loads_.find(key);
        if (load == loads_.end())
            return;
        (*load).*kind = std::max<qint64>(0, (*load).*kind - bytes);
        if (load->sent == 0 && load->waiting == 0)
            loads_.erase(load);
    };
    total_ -= bytes;
    lower(network, &Load::sent);
    if (reader)
        lower(*reader, &Load::waiting);
    // No longer pressed for any take, or with one holder fewer: every network's part is larger.
    const bool unpressing = before > unpressed_ && total_ <= unpressed_;
    return unpressing || loads_.size() < holders ? Freed::everyNetwork : Freed::networks;
}

bool RelayShares::beyondShare(const Network& network) const
{
    const auto load = loads_.constFind(network);
    if (total_ <= pressed_ || load == loads_.cend())
        return false;
    const qint64 part = partOf(network);
    return load->sent > part || load->waiting > part;
}

} // namespace ryn::pairing_server
