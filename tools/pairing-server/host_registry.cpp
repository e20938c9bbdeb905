#include "tools/pairing-server/host_registry.h"

#include "tools/pairing-server/machine_ids.h"

namespace ryn::pairing_server {

std::optional<QString> HostRegistry::load()
{
    if (!file_)
        return std::nullopt;
    auto loaded = file_->load();
    if (const auto* error = std::get_if<QString>(&loaded))
        return *error;
    bindings_ = std::get<Bindings>(std::move(loaded));
    idOfKey_.clear();
    for (auto it = bindings_.cbegin(); it != bindings_.cend(); ++it)
        idOfKey_.insert(it.value(), it.key());
    return std::nullopt;
}

bool HostRegistry::save() const
{
    return !file_ || file_->save(bindings_);
}

QString HostRegistry::bind(const QByteArray& publicKey, const QString& id)
{
    bindings_.insert(id, publicKey);
    idOfKey_.insert(publicKey, id);
    return id;
}

std::variant<QString, HostRegistry::Refusal> HostRegistry::claim(const QByteArray& publicKey, const QString& claimedID)
{
    const auto holder = bindings_.constFind(claimedID);
    if (holder != bindings_.cend() && holder.value() != publicKey)
        return Refusal::idOfAnotherKey;
    if (const auto own = idOfKey_.constFind(publicKey); own != idOfKey_.cend())
        return own.value();
    if (isMachineID(claimedID))
        return bind(publicKey, claimedID);
    QString id;
    do
        id = randomMachineID();
    while (bindings_.contains(id));
    return bind(publicKey, id);
}

std::optional<Peer::Id> HostRegistry::attach(const QString& id, Peer::Id control, const HostContact& contact)
{
    Live& live = live_[id];
    const std::optional<Peer::Id> before = live.control;
    live.control = control;
    live.contact = contact;
    live.bye.reset();
    return before == control ? std::nullopt : before;
}

void HostRegistry::detach(const QString& id, Peer::Id control)
{
    const auto it = live_.find(id);
    if (it == live_.end() || it->control != control)
        return;
    it->control.reset();
    // Nothing left to tell about it beyond its binding.
    if (!it->bye)
        live_.erase(it);
}

void HostRegistry::updateContact(const QString& id, const HostContact& contact)
{
    if (const auto it = live_.find(id); it != live_.end())
        it->contact = contact;
}

void HostRegistry::noteBye(const QString& id, const Bye& bye)
{
    if (const auto it = live_.find(id); it != live_.end())
        it->bye = bye;
}

std::optional<HostRegistry::Host> HostRegistry::find(const QString& id) const
{
    const auto live = live_.constFind(id);
    if (!bindings_.contains(id) && live == live_.cend())
        return std::nullopt;
    Host host{id, bindings_.value(id), std::nullopt, {}, std::nullopt};
    if (live != live_.cend()) {
        host.control = live->control;
        host.contact = live->contact;
        host.bye = live->bye;
    }
    return host;
}

bool HostRegistry::isReachable(const QString& id) const
{
    const auto live = live_.constFind(id);
    return live != live_.cend() && live->control && !live->bye;
}

QList<HostRegistry::Host> HostRegistry::all() const
{
    QStringList ids = bindings_.keys();
    for (auto it = live_.cbegin(); it != live_.cend(); ++it) {
        if (!bindings_.contains(it.key()))
            ids << it.key();
    }
    std::sort(ids.begin(), ids.end());
    QList<Host> hosts;
    for (const QString& id : ids)
        hosts << *find(id);
    return hosts;
}

} // namespace ryn::pairing_server
