#include "tools/pairing-server/rate_limiter.h"

#include "platform/net/peer_key.h"

#include <algorithm>

namespace ryn::pairing_server {

QByteArray addressKey(const QHostAddress& address)
{
    return net::peerKeyOf(address).toLatin1();
}

QByteArray addressKey(const sockaddr_storage& address)
{
    return addressKey(QHostAddress(reinterpret_cast<const sockaddr*>(&address)));
}

RateLimiter::RateLimiter(int burst, std::chrono::milliseconds every, int tracked)
    : burst_(std::max(burst, 1)), every_(std::max(every, std::chrono::milliseconds(1))), tracked_(std::max(tracked, 1))
{
}

double RateLimiter::refilled(const Bucket& bucket, Clock::time_point now) const
{
    const double gained = std::chrono::duration<double>(now - bucket.updated) / every_;
    return std::min(burst_, bucket.tokens + std::max(gained, 0.0));
}

void RateLimiter::forgetFull(Clock::time_point now)
{
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        if (refilled(it.value(), now) >= burst_)
            it = buckets_.erase(it);
        else
            ++it;
    }
}

bool RateLimiter::allow(const QByteArray& key, Clock::time_point now)
{
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= tracked_)
            forgetFull(now);
        if (buckets_.size() >= tracked_)
            return false;
        it = buckets_.insert(key, Bucket{burst_, now});
    }
    Bucket& bucket = it.value();
    bucket.tokens = refilled(bucket, now);
    bucket.updated = now;
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

} // namespace ryn::pairing_server
