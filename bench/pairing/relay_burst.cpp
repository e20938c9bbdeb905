/*
 * Measures the server's memory while its relay holds messages that are never finished. For each of
 * the callers it registers a host and sets up pipes from that caller's loopback address, then
 * starts one large binary message on each viewer side while the host side reads nothing. Through
 * the fill time it samples the server's resident memory once a second and keeps the peak, with a
 * throughput stream running beside the burst from a later point. It then closes every pipe, drops
 * the hosts, waits the given time and reads memory once more. The sockets live on a LoadLoop of
 * their own, reached through sync.
 */
#include "bench/pairing/relay_burst.h"

#include "bench/pairing/bench_websocket.h"
#include "bench/pairing/loopback_addresses.h"
#include "bench/pairing/relay_throughput.h"
#include "bench/process_usage.h"
#include "pairing/viewer_messages.h"
#include "tools/pairing-server/testing/pairing_calls.h"

#include <boost/asio/buffer.hpp>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace ryn::bench {

namespace {

using namespace std::chrono_literals;
using Socket = BenchWebSocket::Socket;

// Their shares together pass the part of the relay's total others may fill.
constexpr int callers = 9;
// 9 callers with 4 pipes each make 36 pipes; at 7 MiB each, 252 MiB in all.
constexpr int pipesPerCaller = 4;
// Most of a message of a session frame's size: the rest never comes.
constexpr std::size_t sentBytes = 7 * 1024 * 1024;
constexpr auto fillTime = 8s;
// The stream beside them goes once their bytes are in.
constexpr auto streamAfter = 2s;

struct Pipe {
    std::unique_ptr<Socket> hostSide;   // reads nothing
    std::unique_ptr<Socket> viewerSide; // sends, and never finishes its message
};

// A call from `caller` to `host`, its pipe joined by both sides.
std::optional<Pipe> pipeTo(LoadLoop& loop, const QString& server, test::PairingHost& host, const QString& hostID,
                           const boost::asio::ip::address_v4& caller)
{
    // The call goes out on a socket of its own from the caller's address and is closed either way;
    // only a "ticket" answer gives the session.
    auto call = BenchWebSocket::open(loop, server, "/ws", caller);
    const auto ticket = call ? BenchWebSocket::ask(loop, *call, ViewerMessages::call(hostID, {})) : std::nullopt;
    BenchWebSocket::close(loop, call);
    if (!ticket || ticket->value("type") != QStringLiteral("ticket"))
        return std::nullopt;
    const QString session = ticket->value("session").toString();
    // The host side dials from the default source address and the viewer side from the caller's
    // own.
    Pipe pipe{BenchWebSocket::open(loop, server), BenchWebSocket::open(loop, server, "/ws", caller)};
    const auto ok = [&](std::unique_ptr<Socket>& side, const QJsonObject& join) {
        const auto answer = side ? BenchWebSocket::ask(loop, *side, join) : std::nullopt;
        return answer && answer->value("type") == QStringLiteral("ok");
    };
    // The viewer joins only after the host side got "ok"; either refusal drops the whole pipe.
    if (!ok(pipe.hostSide, test::hostJoin(host, session)) || !ok(pipe.viewerSide, ViewerMessages::join(session)))
        return std::nullopt;
    return pipe;
}

} // namespace

std::optional<RelayBurst> RelayBurst::run(const QString& serverHost, qint64 serverPid, std::chrono::seconds after)
{
    LoadLoop loop;
    std::vector<std::unique_ptr<test::PairingHost>> hosts;
    std::vector<Pipe> pipes;
    // One shared buffer serves every pipe, and each write's handler holds a reference so the
    // buffer outlives writes still pending.
    const auto message = std::make_shared<const std::vector<char>>(sentBytes, 'b');
    RelayBurst burst;
    // The baseline is read before any stream, host or pipe exists.
    burst.idleMegabytes = ProcessUsage::residentMegabytes(serverPid);
    const auto stream = RelayThroughput::Stream::open(serverHost);
    for (int caller = 0; caller < callers; ++caller) {
        hosts.push_back(std::make_unique<test::PairingHost>(serverHost));
        const auto ready = hosts.back()->registerAs();
        // A host that does not register gets no pipes, and the shortfall check below catches it.
        for (int i = 0; ready && i < pipesPerCaller; ++i) {
            auto pipe = pipeTo(loop, serverHost, *hosts.back(), ready->value("id").toString(), LoopbackAddresses::caller(caller));
            if (!pipe)
                break;
            pipes.push_back(std::move(*pipe));
            Socket& sender = *pipes.back().viewerSide;
            loop.sync([&sender, message] {
                sender.binary(true);
                // With fin false the frame opens a message that is never finished, and the write's
                // outcome is ignored.
                sender.async_write_some(false, boost::asio::buffer(*message), [message](boost::beast::error_code, std::size_t) {});
            });
        }
    }
    // Fewer than all 36 pipes abandons the measure after closing the ones that opened.
    if (pipes.size() < std::size_t(callers * pipesPerCaller)) {
        std::fprintf(stderr, "bench_pairing: %zu of the burst's %d pipes were set up\n", pipes.size(), callers * pipesPerCaller);
        for (Pipe& pipe : pipes) {
            BenchWebSocket::close(loop, pipe.hostSide);
            BenchWebSocket::close(loop, pipe.viewerSide);
        }
        return std::nullopt;
    }
    std::future<std::optional<double>> streamed;
    for (auto waited = 0s; waited < fillTime; waited += 1s) {
        // At the 2 s mark the stream starts on a thread of its own and paces for the remaining 8 s
        // − 2 s = 6 s; without an open stream, none starts.
        if (waited == streamAfter && stream) {
            streamed = std::async(std::launch::async, [&stream, serverPid] {
                return stream->pace(std::chrono::duration_cast<std::chrono::seconds>(fillTime - streamAfter), serverPid);
            });
        }
        std::this_thread::sleep_for(1s);
        // Only the highest reading is kept as the burst's figure.
        burst.filledMegabytes = std::max(burst.filledMegabytes, ProcessUsage::residentMegabytes(serverPid));
    }
    // When the stream never started, streamed stays invalid and streamBytesPerSecond stays unset.
    if (streamed.valid())
        burst.streamBytesPerSecond = streamed.get();
    for (Pipe& pipe : pipes) {
        BenchWebSocket::close(loop, pipe.hostSide);
        BenchWebSocket::close(loop, pipe.viewerSide);
    }
    // The hosts go after their pipes; then the given wait passes before the last reading.
    hosts.clear();
    std::this_thread::sleep_for(after);
    burst.afterMegabytes = ProcessUsage::residentMegabytes(serverPid);
    return burst;
}

} // namespace ryn::bench
