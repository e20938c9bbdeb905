#pragma once

#include "tools/pairing-server/binding_file.h"
#include "tools/pairing-server/peer.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <optional>
#include <variant>

namespace ryn::pairing_server {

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

// The machines the server knows: which key each ID belongs to (kept in the binding file when
// there is one), which control connection serves each ID now, how it is reached and whether it
// said it went to sleep.
class HostRegistry {
public:
    enum class Refusal { idOfAnotherKey };

    struct Host {
        QString id;
        QByteArray publicKey;
        std::optional<Peer::Id> control; // the registered control connection
        HostContact contact;
        std::optional<Bye> bye;          // since its last registration
    };

    // Without a file the bindings live as long as the server.
    explicit HostRegistry(std::optional<BindingFile> file) : file_(std::move(file)) {}

    // The reason when the file is there but unusable.
    std::optional<QString> load();
    // Writes the bindings; false when the file could not be written (nothing to write is true).
    bool save() const;

    // The ID of a key that proved itself, claiming `claimedID` (may be empty): its bound ID; else
    // the claimed one when that is a valid ID nobody holds, bound to it now; else a new random
    // one. An ID bound to another key is refused, whatever this key holds.
    std::variant<QString, Refusal> claim(const QByteArray& publicKey, const QString& claimedID);

    // The connection now serving `id`; gives the one it replaces, if any. Clears the bye.
    std::optional<Peer::Id> attach(const QString& id, Peer::Id control, const HostContact& contact);
    // The connection is gone: the ID has none until the next registration.
    void detach(const QString& id, Peer::Id control);
    void updateContact(const QString& id, const HostContact& contact);
    void noteBye(const QString& id, const Bye& bye);

    std::optional<Host> find(const QString& id) const;
    // Registered and not asleep: a call can reach it.
    bool isReachable(const QString& id) const;
    bool isKnown(const QString& id) const { return bindings_.contains(id); }
    QList<Host> all() const;

private:
    struct Live {
        std::optional<Peer::Id> control;
        HostContact contact;
        std::optional<Bye> bye;
    };

    QString bind(const QByteArray& publicKey, const QString& id);

    const std::optional<BindingFile> file_;
    Bindings bindings_;
    QHash<QByteArray, QString> idOfKey_;
    QHash<QString, Live> live_;
};

} // namespace ryn::pairing_server
