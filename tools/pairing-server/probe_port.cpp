#include "tools/pairing-server/probe_port.h"

#include "base/stream_log.h"
#include "protocol/udp/public_address_probe.h"
#include "tools/pairing-server/rate_limiter.h"
#include "tools/pairing-server/stun_binding.h"

namespace ryn::pairing_server {

namespace {

// How often ignored datagrams are counted in the log.
constexpr std::chrono::seconds ignoredReportEvery{60};

// The answers of the probe port, on the responder's thread.
class ProbeAnswers {
public:
    explicit ProbeAnswers(const PairingLimits& limits)
        : replies_(limits.probeBurst, limits.probeEvery, limits.trackedAddresses)
    {
    }

    std::optional<QByteArray> operator()(QByteArrayView datagram, const sockaddr_storage& sender)
    {
        const Clock::time_point now = Clock::now();
        auto reply = P2P::probeReply(datagram, sender);
        if (!reply)
            reply = StunBinding::answer(datagram, sender);
        if (!reply || !replies_.allow(addressKey(sender), now)) {
            noteIgnored(now);
            return std::nullopt;
        }
        return reply;
    }

private:
    void noteIgnored(Clock::time_point now)
    {
        ++ignored_;
        if (now - reportedAt_ < ignoredReportEvery)
            return;
        streamLog(QStringLiteral("máy chủ ghép nối: cổng dò bỏ qua %1 gói (lạ hoặc quá nhịp)").arg(ignored_));
        ignored_ = 0;
        reportedAt_ = now;
    }

    RateLimiter replies_;
    qint64 ignored_ = 0;
    Clock::time_point reportedAt_{};
};

} // namespace

std::unique_ptr<ProbePort> ProbePort::open(quint16 port, const PairingLimits& limits)
{
    auto answers = std::make_shared<ProbeAnswers>(limits);
    auto responder = ProbeResponder::start(port, [answers](QByteArrayView datagram, const sockaddr_storage& sender) {
        return (*answers)(datagram, sender);
    });
    if (!responder)
        return nullptr;
    return std::unique_ptr<ProbePort>(new ProbePort(std::move(responder)));
}

} // namespace ryn::pairing_server
