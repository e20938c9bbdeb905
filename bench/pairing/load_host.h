#pragma once

#include "base/retry_backoff.h"
#include "bench/pairing/load_socket.h"
#include "pairing/call_offer.h"
#include "pairing/pairing_link_times.h"
#include "platform/crypto/ed25519.h"

#include <QJsonObject>
#include <QString>

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <map>
#include <memory>

namespace ryn {
class ServerMessage;
}

namespace ryn::bench {

// One host of the load, online as the app's pairing link keeps a host online, with its own key
// and loopback address: hello, the challenge signed, "ready" and the ID it gives, a ping every
// 25 s (the first at a random point of the period) and the silence check, the same ID and key
// again after every failure once the link's back-off has passed, and a session pipe joined for
// every call offered to it. It does not probe for a direct path. Everything runs on the load's
// event loop.
class LoadHost : public std::enable_shared_from_this<LoadHost> {
public:
    // What the host tells the load about itself, on the loop.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void registered(LoadHost& host) = 0;
        // A connection ended before or after "ready"; the host tries again after its back-off.
        virtual void failed(LoadHost& host, bool wasRegistered, const QString& why) = 0;
        // The host's side of an offered session's pipe was joined.
        virtual void joined(const QString& session) = 0;
    };

    // `number` is the host's in the load; its address follows from it.
    LoadHost(boost::asio::io_context& loop, int number, const boost::asio::ip::tcp::endpoint& server,
             Observer& observer, const PairingLinkTimes& times = {});

    void start();
    // Drops the connection, its pipes and its timer; nothing starts again.
    void stop();
    void closePipes();

    int number() const { return number_; }
    // The ID the server gave; empty before the first "ready".
    const QString& id() const { return id_; }
    bool isRegistered() const { return registered_; }

private:
    using Clock = std::chrono::steady_clock;

    void connect();
    QJsonObject hello() const;
    void fail(const QString& why);
    // The one timer: the deadline until "ready", then the pings, or the wait before a retry.
    void arm(std::chrono::milliseconds after, void (LoadHost::*then)());
    std::chrono::milliseconds firstPing() const;
    void deadlinePassed();
    void retry();
    void pingTick();

    void heard(const QByteArray& content);
    void answerChallenge(const ServerMessage& message);
    void registeredAs(const ServerMessage& message);
    void offered(const ServerMessage& message);
    void refused(const ServerMessage& message);
    void joinPipe(const CallOffer& offer);

    boost::asio::io_context& loop_;
    const int number_;
    const LoadRoute route_;
    Observer& observer_;
    const PairingLinkTimes times_;
    const crypto::Ed25519PrivateKey key_ = crypto::Ed25519PrivateKey::generate();

    QString id_;
    bool stopped_ = true;
    bool registered_ = false;
    Clock::time_point lastHeard_;
    RetryBackoff backoff_;
    boost::asio::steady_timer timer_;
    quint64 timerTurn_ = 0;
    LoadSocket::Ptr control_;
    std::map<quint64, LoadSocket::Ptr> pipes_;
    quint64 nextPipe_ = 0;
};

} // namespace ryn::bench
