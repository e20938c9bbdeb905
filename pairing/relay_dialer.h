#pragma once

#include "pairing/pairing_socket.h"
#include "platform/net/session_connection.h"
#include "protocol/store/user_text.h"
#include "protocol/udp/public_address_probe.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace ryn {

class SerialQueue;

// What a viewer asks of the pairing server: a ticket for a call to a host by its machine ID, a
// wait for a host that cannot answer now, and the relayed pipe of a session. The stream client calls it through this interface, so
// that a client runs against the real server, the stand-in of the tests, or none at all.
class RelayDialer {
public:
    // The pairing server's answer to a call: how to reach the host.
    struct Ticket {
        QString session;
        std::optional<QString> lan; // the host's address on its local network, when it told one
        quint16 port = 0;           // the host's listening port; 0 when unknown
        QStringList peerCands;      // the host's punch candidates, "address:port"
        std::optional<QDateTime> punchAt;
        std::optional<P2P::Probe> probe; // the caller's own probe, handed back for the punch
        std::optional<QString> stun;
    };

    struct Failure {
        enum class Kind { network, unavailable, rateLimit, badID, expired };

        Kind kind = Kind::network;
        UserText detail; // what went wrong on the network; empty for the other kinds

        // A connection's own words for what went wrong.
        static Failure network(const QString& detail) { return {Kind::network, UserText::verbatim(detail)}; }
        static Failure network(UserText detail) { return {Kind::network, std::move(detail)}; }
        // The viewer's own limit on waiting for a ticket.
        static Failure noAnswer() { return network(UserText(QStringLiteral("screen.relay.noAnswer"))); }
        static Failure closed() { return network(UserText(QStringLiteral("screen.relay.closed"))); }

        // The text shown to the user.
        UserText text() const;
        // That text as the program log writes it.
        QString message() const { return text().in(L10n::Lang::vi); }

        // What a refusal's "reason" means: "rate_limit", "expired" and "bad_request" their own
        // kinds, anything else (another text, a value that is not text, none) `unavailable`.
        static Failure fromReason(const QJsonValue& reason);

        bool operator==(const Failure&) const = default;
    };

    using TicketResult = std::variant<Ticket, Failure>;

    // A call's reply: a ticket when "type" is "ticket" with a text "session", else the failure its
    // "reason" names. A "port" that is not a whole number reads as 0; one outside 0-65535 makes the
    // ticket unusable (`unavailable`). "lan" and "stun" count only as non-empty texts, "peer_cands"
    // only as a list of texts, "punch_at" (ms since 1970) only as a number.
    static TicketResult ticketFromReply(const QJsonObject& reply);

    // Why a called host cannot answer, as the pairing server reports it while the viewer waits.
    struct HostState {
        enum class Why { asleep, offline, unknown, unspecified };

        Why why = Why::unspecified;
        std::optional<double> asleepFor; // seconds
        std::optional<QDateTime> wakeAt;

        // A "waiting" reply: "hint" one of the four names, else unspecified; "asleep_for" (seconds)
        // and "wake_at" (seconds since 1970) only when they are numbers above 0, and a "wake_at"
        // only when it names a date.
        static HostState fromReply(const QJsonObject& reply);
        // The wire name of a hint ("asleep", "offline", "unknown", "unspecified").
        static QLatin1StringView hintName(Why why);

        bool operator==(const HostState&) const = default;
    };

    // How a wait for a host ended: the server saw it come online, or anything else (an error, a
    // closed connection).
    enum class WaitEnd { hostOnline, other };

    // One exchange with the pairing server in progress. Cancelling ends its connection; a
    // completion may still arrive afterwards and is then the caller's to ignore. Any thread.
    class Request {
    public:
        virtual ~Request() = default;
        virtual void cancel() = 0;
    };

    virtual ~RelayDialer() = default;

    // Where this machine's public UDP address is probed: stunEndpoint of the server's host.
    virtual QString probeEndpoint() const = 0;

    // Calls the host `id` (9 digits) with this machine's punch candidates. `done` runs on `queue`,
    // at most once: the ticket, or the failure the server named.
    virtual std::shared_ptr<Request> requestTicket(const QString& id, const QStringList& candidates,
                                                   std::optional<P2P::Probe> probe, SerialQueue& queue,
                                                   std::function<void(TicketResult)> done) = 0;

    // Waits for the host `id` to come online. `report` runs on `queue` for every state the server
    // reports on the way; `done` once, at the end.
    virtual std::shared_ptr<Request> waitForHost(const QString& id, SerialQueue& queue,
                                                 std::function<void(HostState)> report,
                                                 std::function<void(WaitEnd)> done) = 0;

    using JoinResult = std::variant<net::SessionConnection::Ptr, Failure>;

    // Joins the relayed pipe of a ticket's session. `done` runs on `queue` at most once: the
    // joined WebSocket, ready and living on `queue`'s thread, which from then on carries the
    // session's frames; or why it could not be joined (`expired` when the server did not answer).
    virtual std::shared_ptr<Request> joinSession(const QString& session, SerialQueue& queue,
                                                 std::function<void(JoinResult)> done) = 0;

    // The pairing-server host text of a machine that was told none: the pairing server's own
    // default, so that one machine works as it comes.
    static QString defaultHost() { return QStringLiteral("127.0.0.1:8765"); }

    // The WebSocket to the pairing server of a host text (a name or address, a port, a path),
    // unstarted: serverURL of the text, or a socket that fails with its refusal as it starts.
    static PairingSocket::Ptr makeConnection(QStringView serverHost);
    // scheme://host text/ws. Plain "ws" only when the URL's host is exactly localhost, 127.0.0.1
    // or ::1; every other host is reached over TLS. Refused, with the reason, when the text names
    // no host, or has user info ("name@"): the URL's host would be the text after the "@", not the
    // text before it that looks like a host.
    static std::variant<QUrl, QString> serverURL(QStringView serverHost);
    // The server closed the socket with a close frame (with or without a reason).
    static bool isWebSocketClose(const PairingSocket::Received& message);

    // The probe endpoint of a pairing-server host text: the host of its first non-empty piece
    // between slashes as net::splitHostPort reads it, ":" and the probe port; empty for a piece
    // that names no host.
    static constexpr quint16 probePort = 5922;
    static QString stunEndpoint(QStringView serverHost, quint16 port = probePort);
};

} // namespace ryn
