#pragma once

// A server for tests on loopback, the messages of calls, waits and joins, and the steps of a call
// that tests take again and again.

#include "tools/pairing-server/server_options.h"
#include "tools/pairing-server/testing/pairing_clients.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace ryn::test {

// A plain listener on 127.0.0.1 and a probe port, both chosen by the system.
inline pairing_server::ServerOptions loopbackOptions()
{
    using namespace std::chrono_literals;
    pairing_server::ServerOptions options;
    options.plain << pairing_server::ListenAddress{QHostAddress(QHostAddress::LocalHost), 0};
    options.probePort = 0;
    // Hand-written clients do not answer close frames.
    options.times.closeLinger = 300ms;
    return options;
}

inline QJsonObject call(const QString& target, const QStringList& cands = {})
{
    QJsonObject call{{QStringLiteral("v"), 1}, {QStringLiteral("role"), QStringLiteral("viewer")},
                     {QStringLiteral("target"), target}};
    if (!cands.isEmpty())
        call.insert(QStringLiteral("cands"), QJsonArray::fromStringList(cands));
    return call;
}

inline QJsonObject wait(const QString& target)
{
    return QJsonObject{{QStringLiteral("v"), 1}, {QStringLiteral("role"), QStringLiteral("viewer")},
                       {QStringLiteral("target"), target}, {QStringLiteral("wait"), true}};
}

// A join of either side; "key" only when one is given.
inline QJsonObject join(const QString& session, const QString& role, const QString& key = QString())
{
    QJsonObject join{{QStringLiteral("op"), QStringLiteral("join")}, {QStringLiteral("session"), session},
                     {QStringLiteral("role"), role}};
    if (!key.isEmpty())
        join.insert(QStringLiteral("key"), key);
    return join;
}

// The host's join of `session`, with the key its offer gave `host`.
inline QJsonObject hostJoin(PairingHost& host, const QString& session)
{
    return join(session, QStringLiteral("host"), host.joinKeyOf(session).value_or(QString()));
}

inline QString reasonOf(const std::optional<QJsonObject>& error)
{
    return error ? error->value(QLatin1StringView("reason")).toString() : QStringLiteral("(none)");
}

// A host registered under `id` (a new one when empty), with what its hello told.
inline std::unique_ptr<PairingHost> registeredHost(const QString& server, const QString& id = QString(),
                                     const QJsonObject& extra = {})
{
    auto host = std::make_unique<PairingHost>(server);
    if (!host->registerAs(id, extra))
        return nullptr;
    return host;
}

// The ID its "ready" gave it.
inline QString idOf(const PairingHost& host)
{
    for (const HeardMessage& message : host.heard()) {
        if (message.type() == u"ready")
            return message.object()->value(QLatin1StringView("id")).toString();
    }
    return QString();
}

// The session of a real call to `target`.
inline std::optional<QString> sessionOfCall(const QString& server, const QString& target)
{
    PairingClient viewer(server);
    if (!viewer.waitConnected())
        return std::nullopt;
    viewer.send(call(target));
    const auto ticket = viewer.next(QStringLiteral("ticket"));
    return ticket ? std::optional<QString>(ticket->value(QLatin1StringView("session")).toString()) : std::nullopt;
}

// A joined side: the client once the server said "ok" to `join`, nothing otherwise.
inline std::unique_ptr<PairingClient> joinedWith(const QString& server, const QJsonObject& join)
{
    auto side = std::make_unique<PairingClient>(server);
    if (!side->waitConnected())
        return nullptr;
    side->send(join);
    return side->next(QStringLiteral("ok")) ? std::move(side) : nullptr;
}

inline std::unique_ptr<PairingClient> joined(const QString& server, const QString& session, const QString& role)
{
    return joinedWith(server, join(session, role));
}

// The host's side of `session`, joined with the key its offer gave `host`.
inline std::unique_ptr<PairingClient> joinedAsHost(const QString& server, PairingHost& host, const QString& session)
{
    return joinedWith(server, hostJoin(host, session));
}

} // namespace ryn::test
