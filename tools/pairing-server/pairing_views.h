#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace ryn::pairing_server {

// What the server knows of one machine ID, for tests to look at.
struct HostView {
    QString id;
    QByteArray publicKey;         // raw Ed25519 key the ID is bound to
    bool registered = false;      // a control connection serves it now
    int controlConnections = 0;   // open control connections that registered it (briefly 2 when one replaces another)
    QString lan;
    quint16 port = 0;
    QStringList cands;
    std::optional<QDateTime> byeAt;       // its last sleep notice since it registered
    std::optional<qint64> wakeAt;         // the wake time that notice named, seconds since 1970
};

// A session made by a call whose pipe still waits for a side.
struct PendingJoin {
    QString session;
    bool hostJoined = false;
    bool viewerJoined = false;
    qint64 waitingBytes = 0; // the first side's messages held for the second
};

} // namespace ryn::pairing_server
