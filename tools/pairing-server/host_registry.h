#pragma once

#include "tools/pairing-server/binding_table.h"
#include "tools/pairing-server/peer.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace ryn::pairing_server {

class BindingStore;

// How a host can be reached, as its hello and its "lan" updates tell.
struct HostContact {
    QString lan;
    quint16 port = 0;
    QStringList cands;
};

// A host's last sleep notice.
struct Bye {
    QDateTime at;
    std::optional<qint64> wakeAt; // seconds since 1970
};

// The machines the server knows: which key each ID belongs to (kept in the binding store when
// there is one), which control connection serves each ID now, how it is reached and whether it
// said it went to sleep.
class HostRegistry {
public:
    using Refusal = BindingTable::Refusal;

    struct Host {
        QString id;
        QByteArray publicKey;
        std::optional<Peer::Id> control; // the registered control connection
        HostContact contact;
        std::optional<Bye> bye;          // since its last registration
    };

    // Without a store path the bindings live as long as the server. A binding whose key is not
    // seen for `unused` is forgotten; see BindingTable for `seenStep`.
    HostRegistry(QString storePath, std::chrono::milliseconds unused, std::chrono::milliseconds seenStep);
    ~HostRegistry();

    // Opens the store and reads its bindings; the reason when it is unusable.
    std::optional<QString> load();
    // Waits until every change is written; false when the store could not write them (nothing to
    // write is true).
    bool save() const;
    // `done` learns, on this object's thread, whether every binding made so far is on disk: at
    // once when it is, without a store too.
    void whenStored(std::function<void(bool stored)> done);

    // BindingTable::claim, at `now` (ms since 1970); a host registered now keeps its binding
    // however long ago its key was last seen.
    std::variant<QString, Refusal> claim(const QByteArray& publicKey, const QString& claimedID, qint64 now);
    // The key of `id` was seen at `now`: a ping of its control connection.
    void noteSeen(const QString& id, qint64 now);

    // The connection now serving `id`; gives the one it replaces, if any. Clears the bye.
    std::optional<Peer::Id> attach(const QString& id, Peer::Id control, const HostContact& contact);
    // The connection is gone: the ID has none until the next registration.
    void detach(const QString& id, Peer::Id control);
    void updateContact(const QString& id, const HostContact& contact);
    void noteBye(const QString& id, const Bye& bye);

    std::optional<Host> find(const QString& id) const;
    // Registered and not asleep: a call can reach it.
    bool isReachable(const QString& id) const;
    bool isKnown(const QString& id) const { return table_.contains(id); }
    QList<Host> all() const;

private:
    struct Live {
        std::optional<Peer::Id> control;
        HostContact contact;
        std::optional<Bye> bye;
    };

    // Hands what changed to the store.
    void store();

    const QString storePath_;
    BindingTable table_;
    // Where the store's answers come back to this object's thread; it outlives the store.
    QObject answers_;
    std::unique_ptr<BindingStore> store_;
    QHash<QString, Live> live_;
};

} // namespace ryn::pairing_server
