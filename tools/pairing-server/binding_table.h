#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace ryn::pairing_server {

// Which host key a machine ID belongs to (the raw 32-byte Ed25519 public key), and when that key
// was last seen (ms since 1970): at a registration, or a ping of its control connection.
struct Binding {
    static constexpr qsizetype keySize = 32;

    QByteArray publicKey;
    qint64 seen = 0;

    bool operator==(const Binding&) const = default;
};
using Bindings = QHash<QString, Binding>;

// A binding as it now stands, for the store to write; nothing when it is gone.
struct BindingChange {
    QString id;
    std::optional<Binding> binding;
};

// The bindings in memory, with the changes the store has yet to write. Pure: the time comes in as
// `now`. Only what changed is handed on: a key seen again within `seenStep` of the time it was
// last written changes nothing, so a host that comes back writes at most once per step. A key
// not seen for `unused` is forgotten when the table next makes room, and its ID is free again.
class BindingTable {
public:
    enum class Refusal { idOfAnotherKey };

    BindingTable(std::chrono::milliseconds unused, std::chrono::milliseconds seenStep);

    void load(Bindings bindings);

    // The ID of a key that proved itself, claiming `claimedID` (may be empty): its bound ID; else
    // the claimed one when that is a valid ID nobody holds, bound to it now; else a new random
    // one. An ID bound to another key is refused, whatever this key holds. Before a key is bound
    // anew, unused bindings other than those `inUse` are forgotten (at most once per
    // min(unused, 1 hour)), so that fresh keys cannot grow the table without end.
    std::variant<QString, Refusal> claim(const QByteArray& publicKey, const QString& claimedID, qint64 now,
                                         const std::function<bool(const QString&)>& inUse);
    void noteSeen(const QString& id, qint64 now);

    bool contains(const QString& id) const { return bindings_.contains(id); }
    QByteArray keyOf(const QString& id) const { return bindings_.value(id).publicKey; }
    QStringList ids() const { return bindings_.keys(); }

    // What changed since the last call, oldest first.
    std::vector<BindingChange> takeChanges() { return std::exchange(changes_, {}); }

private:
    QString bind(const QByteArray& publicKey, const QString& id, qint64 now);
    void forgetUnused(qint64 now, const std::function<bool(const QString&)>& inUse);

    const std::chrono::milliseconds unused_;
    const std::chrono::milliseconds seenStep_;
    Bindings bindings_;
    QHash<QByteArray, QString> idOfKey_;
    std::vector<BindingChange> changes_;
    std::optional<qint64> lastSweep_;
};

} // namespace ryn::pairing_server
