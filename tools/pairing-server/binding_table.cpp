/*
 * Keeps `bindings_` (ID to binding) and its inverse `idOfKey_` in step, and records each change in
 * `changes_` for `takeChanges` to hand to the store. `claim` checks the claimed ID, then the key;
 * a new key is bound through `bind` after a sweep by `forgetUnused`. `noteSeen` refreshes `seen`
 * at most once per step.
 */
#include "tools/pairing-server/binding_table.h"

#include "tools/pairing-server/machine_ids.h"

#include <algorithm>

namespace ryn::pairing_server {

namespace {

using namespace std::chrono_literals;

// The sweep interval is min(unused, 1h). With `unused` at 30 days, sweeps run at most hourly; with
// 10 minutes, at most every 10 minutes.
constexpr std::chrono::milliseconds longestBetweenSweeps = 1h;

} // namespace

BindingTable::BindingTable(std::chrono::milliseconds unused, std::chrono::milliseconds seenStep)
    : unused_(unused), seenStep_(seenStep)
{
}

void BindingTable::load(Bindings bindings)
{
    bindings_ = std::move(bindings);
    idOfKey_.clear();
    for (auto it = bindings_.cbegin(); it != bindings_.cend(); ++it)
        idOfKey_.insert(it->publicKey, it.key());
    // Loaded bindings are already on disk, so they record no changes.
    changes_.clear();
}

std::variant<QString, BindingTable::Refusal> BindingTable::claim(const QByteArray& publicKey, const QString& claimedID,
                                                                 qint64 now,
                                                                 const std::function<bool(const QString&)>& inUse)
{
    const auto holder = bindings_.constFind(claimedID);
    // This is checked before the key lookup, so a known key that claims another key's ID is
    // refused even though it holds an ID of its own.
    if (holder != bindings_.cend() && holder->publicKey != publicKey)
        return Refusal::idOfAnotherKey;
    if (const auto own = idOfKey_.constFind(publicKey); own != idOfKey_.cend()) {
        noteSeen(own.value(), now);
        return own.value();
    }
    forgetUnused(now, inUse);
    if (isMachineID(claimedID))
        return bind(publicKey, claimedID, now);
    QString id;
    do
        id = randomMachineID();
    while (bindings_.contains(id));
    return bind(publicKey, id, now);
}

void BindingTable::noteSeen(const QString& id, qint64 now)
{
    const auto it = bindings_.find(id);
    // With a step of one day, a key seen at T and again at T+1h changes nothing; at T+1d it is
    // written.
    if (it == bindings_.end() || now - it->seen < seenStep_.count())
        return;
    it->seen = now;
    changes_.push_back(BindingChange{id, *it});
}

QString BindingTable::bind(const QByteArray& publicKey, const QString& id, qint64 now)
{
    const Binding binding{publicKey, now};
    bindings_.insert(id, binding);
    idOfKey_.insert(publicKey, id);
    changes_.push_back(BindingChange{id, binding});
    return id;
}

void BindingTable::forgetUnused(qint64 now, const std::function<bool(const QString&)>& inUse)
{
    if (lastSweep_ && now - *lastSweep_ < std::min(unused_, longestBetweenSweeps).count())
        return;
    lastSweep_ = now;
    for (auto it = bindings_.begin(); it != bindings_.end();) {
        // A binding is kept when it was seen within `unused` (inclusive), or when `inUse` reports
        // its ID.
        if (now - it->seen <= unused_.count() || inUse(it.key())) {
            ++it;
            continue;
        }
        idOfKey_.remove(it->publicKey);
        changes_.push_back(BindingChange{it.key(), std::nullopt});
        it = bindings_.erase(it);
    }
}

} // namespace ryn::pairing_server
