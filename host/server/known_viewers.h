#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>

namespace ryn {

// The peers (`PeerKey` texts: an address, an IPv6 /64, a caller ID) that proved the passcode within
// the last 30 days, so that a viewer who comes back is checked at once while strangers wait for
// the budget of wrong proofs. At most `capacity` of them: the one that proved it longest ago goes
// first. Kept across restarts like the identity, as a file of the secret store readable by the
// user alone: one JSON object of peer to the time it last proved the passcode, in milliseconds
// since the epoch. Used on the server queue only.
class KnownViewers {
public:
    static constexpr qsizetype capacity = 256;
    static constexpr std::chrono::days remembered{30};
    static inline const QString storeKey = QStringLiteral("ryndo.host.knownViewers");

    // Reads the store as it stands at `now`; a missing one gives none, and so does a damaged one,
    // which is logged. An entry whose time is not one of the last 30 days up to `now` is dropped.
    explicit KnownViewers(const QDateTime& now = QDateTime::currentDateTimeUtc());

    bool contains(const QString& peer, const QDateTime& now) const;
    // The peer proved the passcode now; stored at once.
    void proved(const QString& peer, const QDateTime& now);

private:
    bool recent(qint64 provedAt, const QDateTime& now) const;
    void save() const;

    QHash<QString, qint64> lastProved_;
};

} // namespace ryn
