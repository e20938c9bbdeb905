// The direct pipe through a lossy relay on the loopback address: how much of its pacing rate paced
// video frames get through at 0, 2 and 5 % loss (repaired by NACK alone, and with parity; 30 frames
// a second, and 60 without parity), the highest rate the pacer sends at all, and how long small
// reliable messages take from send to hand-on. The anchor is the relay itself: raw datagrams
// through it, without a pipe.
#include "bench/bench_report.h"
#include "protocol/udp/testing/pipe_pair.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace ryn;
using namespace std::chrono_literals;
using ryn::test::LossyRelay;
using ryn::test::PipePair;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int paceRate = 3'000'000;
constexpr auto runTime = 8s;
// Time for the last frames to be repaired or given up after the sender stops.
constexpr auto settleTime = 1500ms;

void impair(PipePair& pair, double drop)
{
    LossyRelay::Impairment impairment;
    impairment.drop = drop;
    pair.relay().setImpairment(LossyRelay::Direction::aToB, impairment);
    pair.relay().setImpairment(LossyRelay::Direction::bToA, impairment);
}

// Bytes that B hands on, and the delay of each message that carries its send time in front.
class Receiver {
public:
    explicit Receiver(DirectPipe& pipe)
    {
        pipe.setOnMessage([this](const QByteArray& message) {
            const auto now = Clock::now();
            std::lock_guard guard(lock_);
            bytes_ += message.size();
            if (message.size() >= qsizetype(sizeof(Clock::rep))) {
                Clock::rep sent = 0;
                std::memcpy(&sent, message.constData(), sizeof sent);
                delaysMs_.push_back(std::chrono::duration<double, std::milli>(now - Clock::time_point(Clock::duration(sent))).count());
            }
        });
    }

    qint64 bytes() const
    {
        std::lock_guard guard(lock_);
        return bytes_;
    }

    double delayPercentile(double fraction) const
    {
        std::lock_guard guard(lock_);
        if (delaysMs_.empty())
            return 0.0;
        std::vector<double> sorted = delaysMs_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(fraction * double(sorted.size())))];
    }

private:
    mutable std::mutex lock_;
    qint64 bytes_ = 0;
    std::vector<double> delaysMs_;
};

QByteArray stamped(qsizetype size)
{
    QByteArray message(size, 'v');
    const Clock::rep now = Clock::now().time_since_epoch().count();
    std::memcpy(message.data(), &now, sizeof now);
    return message;
}

// Sends `perSecond` messages of `size` bytes for the run time, evenly spaced; returns how many.
int sendSteadily(DirectPipe& pipe, qsizetype size, int perSecond, bool needsAck)
{
    const auto start = Clock::now();
    const auto spacing = std::chrono::duration_cast<Clock::duration>(1s) / perSecond;
    int sent = 0;
    for (auto next = start; next < start + runTime; next += spacing, ++sent) {
        std::this_thread::sleep_until(next);
        pipe.send(stamped(size), needsAck);
    }
    return sent;
}

// Delivered video bits per second of video sent, as a fraction of the pacing rate. The frames come at
// exactly that rate.
double goodput(double drop, bool parity, int framesPerSecond, quint32 seed)
{
    PipePair pair(seed);
    Receiver receiver(*pair.b());
    impair(pair, drop);
    pair.a()->setDungChanLe(parity);
    const int frames = sendSteadily(*pair.a(), paceRate / 8 / framesPerSecond, framesPerSecond, false);
    std::this_thread::sleep_for(settleTime);
    const double videoSeconds = double(frames) / framesPerSecond;
    return double(receiver.bytes()) * 8.0 / videoSeconds / paceRate;
}

// What leaves the pacer when its target is far beyond anything it can do: 60 large frames a second,
// which always keep its queue full.
double pacerMaxMbps()
{
    PipePair pair(31);
    pair.a()->setTocDoMucTieu(1'000'000'000);
    const auto before = pair.relay().counts(LossyRelay::Direction::aToB).forwardedBytes;
    const auto start = Clock::now();
    sendSteadily(*pair.a(), 200'000, 60, false);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return double(pair.relay().counts(LossyRelay::Direction::aToB).forwardedBytes - before) * 8.0 / seconds / 1e6;
}

// Raw datagrams of a full fragment's size through the relay for one second, as fast as they go.
double relayRawMbps()
{
    auto from = UDPSocket::create();
    auto to = UDPSocket::create();
    LossyRelay relay(from->port(), to->port(), 32);
    const QByteArray datagram(1209, 'r');
    std::atomic<bool> sending = true;
    std::thread sender([&] {
        while (sending)
            from->send(datagram, relay.addressForA());
    });
    qint64 bytes = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < 1s) {
        if (const auto received = to->receive(0.1))
            bytes += received->bytes.size();
    }
    sending = false;
    sender.join();
    return double(bytes) * 8.0 / 1e6;
}

struct Delays {
    double p50 = 0;
    double p99 = 0;
};

// 100-byte reliable messages, 200 a second, send to hand-on.
Delays reliableDelays(double drop, quint32 seed)
{
    PipePair pair(seed);
    Receiver receiver(*pair.b());
    impair(pair, drop);
    sendSteadily(*pair.a(), 100, 200, true);
    std::this_thread::sleep_for(settleTime);
    return {receiver.delayPercentile(0.5), receiver.delayPercentile(0.99)};
}

std::string percent(double drop)
{
    return std::to_string(int(drop * 100)) + "pct";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    using ryn::bench::printResult;
    printResult("relay_raw_mbps", relayRawMbps(), "Mbit/s");
    quint32 seed = 1;
    for (const double drop : {0.0, 0.02, 0.05}) {
        printResult("goodput_" + percent(drop) + "_vs_pace", goodput(drop, false, 30, seed++), "ratio");
        printResult("goodput_" + percent(drop) + "_parity_vs_pace", goodput(drop, true, 30, seed++), "ratio");
    }
    // At 60 frames a second the last four frames kept for NACKs span only 67 ms.
    for (const double drop : {0.02, 0.05})
        printResult("goodput_" + percent(drop) + "_60fps_vs_pace", goodput(drop, false, 60, seed++), "ratio");
    printResult("pacer_max_mbps", pacerMaxMbps(), "Mbit/s");
    for (const double drop : {0.0, 0.02, 0.05}) {
        const Delays delays = reliableDelays(drop, seed++);
        printResult("reliable_p50_ms_" + percent(drop), delays.p50, "ms");
        printResult("reliable_p99_ms_" + percent(drop), delays.p99, "ms");
    }
    return 0;
}
