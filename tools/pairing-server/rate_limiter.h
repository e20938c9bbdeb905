#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>

#include <chrono>

#include <sys/socket.h>

namespace ryn::pairing_server {

using Clock = std::chrono::steady_clock;

// The key of a source address in the rate and connection tables and for caller names: the peer
// it counts as (net::peerKeyOf), so that an IPv6 /64 is one peer.
QByteArray addressKey(const QHostAddress& address);
QByteArray addressKey(const sockaddr_storage& address);

// A token bucket per source address: `burst` at once, then one more every `every`. Pure: the time
// comes in as `now`. At most `tracked` addresses are followed; buckets that have filled up again are
// forgotten to make room, and while none has, a new address is refused.
class RateLimiter {
public:
    RateLimiter(int burst, std::chrono::milliseconds every, int tracked);

    // Takes a token for `key`: false when it has none left.
    bool allow(const QByteArray& key, Clock::time_point now);
    qsizetype tracked() const { return buckets_.size(); }

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
    };

    double refilled(const Bucket& bucket, Clock::time_point now) const;
    void forgetFull(Clock::time_point now);

    const double burst_;
    const std::chrono::milliseconds every_;
    const qsizetype tracked_;
    QHash<QByteArray, Bucket> buckets_;
};

} // namespace ryn::pairing_server
