/*
 * Keeps two views of each machine ID and merges them on lookup. The lasting one is the binding
 * table of ID to key, mirrored to the binding store when a path was given. The other lives only in
 * memory: a live entry holding the control connection, contact and sleep notice. Each call that
 * may change the table (claim, noteSeen) hands its changes to the store at once through store(),
 * and save and whenStored then wait on those writes. find and all join both views, so an ID known
 * to only one of them still shows.
 */
#include "tools/pairing-server/host_registry.h"

#include "base/stream_log.h"
#include "tools/pairing-server/binding_store.h"

#include <QMetaObject>
#include <QThread>

namespace ryn::pairing_server {

HostRegistry::HostRegistry(QString storePath, std::chrono::milliseconds unused, std::chrono::milliseconds seenStep)
    : storePath_(std::move(storePath)), table_(unused, seenStep)
{
}

HostRegistry::~HostRegistry() = default;

std::optional<QString> HostRegistry::load()
{
    // An empty path keeps the bindings in memory only: no store is opened, and store() and save()
    // then have nothing to write.
    if (storePath_.isEmpty())
        return std::nullopt;
    auto opened = BindingStore::open(storePath_, QDateTime::currentMSecsSinceEpoch());
    if (auto* error = std::get_if<QString>(&opened))
        return *error;
    // The store is kept only once its bindings were read; when opening or reading fails, store_
    // stays empty and load gives the reason.
    auto read = std::get<std::unique_ptr<BindingStore>>(opened)->read();
    if (auto* error = std::get_if<QString>(&read))
        return *error;
    store_ = std::move(std::get<std::unique_ptr<BindingStore>>(opened));
    table_.load(std::get<Bindings>(std::move(read)));
    streamLog(QStringLiteral("máy chủ ghép nối: %1 ràng buộc trong kho %2")
                  .arg(table_.ids().size())
                  .arg(storePath_));
    return std::nullopt;
}

bool HostRegistry::save() const
{
    return !store_ || store_->flush();
}

void HostRegistry::whenStored(std::function<void(bool stored)> done)
{
    if (!store_)
        return done(true);
    // When the store answers on another thread, the answer is queued to answers_, which lives on
    // this object's thread, so `done` runs there; an answer already on that thread runs at once.
    store_->whenWritten([this, done = std::move(done)](bool written) mutable {
        if (QThread::currentThread() == answers_.thread())
            return done(written);
        QMetaObject::invokeMethod(&answers_, [done = std::move(done), written] { done(written); }, Qt::QueuedConnection);
    });
}

void HostRegistry::store()
{
    // Without a store the taken changes are simply dropped.
    std::vector<BindingChange> changes = table_.takeChanges();
    if (store_)
        store_->write(std::move(changes));
}

std::variant<QString, HostRegistry::Refusal> HostRegistry::claim(const QByteArray& publicKey, const QString& claimedID,
                                                                 qint64 now)
{
    // A host counts as registered while its live entry holds a control connection. For example,
    // with a 1000 ms limit, an ID attached at `start` keeps its binding through a claim 1001 ms
    // later.
    const auto registered = [this](const QString& id) {
        const auto live = live_.constFind(id);
        return live != live_.cend() && live->control.has_value();
    };
    auto claimed = table_.claim(publicKey, claimedID, now, registered);
    // The claim may add a binding or forget unused ones, so its changes go to the store before the
    // answer returns.
    store();
    return claimed;
}

void HostRegistry::noteSeen(const QString& id, qint64 now)
{
    // The table decides whether the new time is worth writing: with a one-day seenStep, a ping 23
    // hours after the last written time writes nothing, and one 24 hours after writes.
    table_.noteSeen(id, now);
    store();
}

std::optional<Peer::Id> HostRegistry::attach(const QString& id, Peer::Id control, const HostContact& contact)
{
    // operator[] makes the entry for an ID seen for the first time.
    Live& live = live_[id];
    const std::optional<Peer::Id> before = live.control;
    live.control = control;
    live.contact = contact;
    live.bye.reset();
    // Attaching the same connection again gives nothing to replace; a different earlier connection
    // is returned so that it can be closed.
    return before == control ? std::nullopt : before;
}

void HostRegistry::detach(const QString& id, Peer::Id control)
{
    const auto it = live_.find(id);
    // A late detach from a connection that a newer one already replaced must not clear the newer
    // one.
    if (it == live_.end() || it->control != control)
        return;
    // An entry with a sleep notice stays, without a connection, so find can still tell when the
    // host said it would wake.
    it->control.reset();
    // Nothing left to tell about it beyond its binding.
    if (!it->bye)
        live_.erase(it);
}

void HostRegistry::updateContact(const QString& id, const HostContact& contact)
{
    // Only IDs with a live entry take contact updates; an unknown ID is ignored.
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
    if (!table_.contains(id) && live == live_.cend())
        return std::nullopt;
    // The key comes from the table; connection, contact and bye stay empty unless a live entry
    // exists.
    Host host{id, table_.keyOf(id), std::nullopt, {}, std::nullopt};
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
    // Bound IDs plus live IDs without a binding, sorted for a stable order; find knows each of
    // them, so dereferencing its result holds.
    QStringList ids = table_.ids();
    for (auto it = live_.cbegin(); it != live_.cend(); ++it) {
        if (!table_.contains(it.key()))
            ids << it.key();
    }
    std::sort(ids.begin(), ids.end());
    QList<Host> hosts;
    for (const QString& id : ids)
        hosts << *find(id);
    return hosts;
}

} // namespace ryn::pairing_server
