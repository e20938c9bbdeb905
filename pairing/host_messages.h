#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace ryn {

// The hello that opens every control connection of a host: its Ed25519 public key, the machine ID
// the server gave it before, the session listener's port, its address on the local network and its
// direct-path candidates. Keys without a value are left out.
struct HostHello {
    QByteArray publicKey; // raw, 32 bytes
    QString id;           // empty while the server gave none
    quint16 port = 0;
    std::optional<QString> lan;
    QStringList candidates;

    QJsonObject toJson() const;
};

// The host's other messages to the pairing server, each one JSON object.
struct HostMessages {
    // {"sig": base64 of the signature}.
    static QJsonObject challengeAnswer(const QByteArray& signature);
    static QJsonObject ping();
    // Before the machine sleeps, with when it wakes when that is known (whole seconds since 1970).
    static QJsonObject sleepNotice(const std::optional<QDateTime>& wakeAt);
    // A guest session's end: its path and figures, as numbers exactly as given.
    static QJsonObject report(const QString& path, double rtt, double jitter, double loss, double kbps,
                              double seconds, double punchMs);
    // The direct path's candidate update: {"op":"lan"} with the session listener's port, the
    // candidates and, when known, the local-network address.
    static QJsonObject candidates(quint16 port, const QStringList& candidates, const std::optional<QString>& lan);
    // The host's side of a session's pipe, with the key its offer gave (left out when empty).
    static QJsonObject join(const QString& session, const QString& key);
};

} // namespace ryn
