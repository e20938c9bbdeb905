/*
 * Measures how fast 64 KiB binary WebSocket messages move from one end to the other, first through
 * the pairing server's relayed session and then over a direct loopback WebSocket, with the same
 * two load loops driving both paths. relayedPair and directPair each build a sender on the sending
 * loop and a receiver on the receiving loop. round then posts a writer and a reader, which share
 * one Round, onto those loops, and reads the CPU times of this process's threads and the server's
 * threads around the round. measure alternates the two paths and keeps each path's fastest round.
 * Stream runs round back to back on a relayed pair of its own.
 */
#include "bench/pairing/relay_throughput.h"

#include "bench/pairing/bench_websocket.h"
#include "bench/process_usage.h"
#include "pairing/viewer_messages.h"
#include "tools/pairing-server/testing/pairing_calls.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>

#include <pthread.h>
#include <unistd.h>

namespace ryn::bench {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using WebSocket = BenchWebSocket::Socket;
using Clock = std::chrono::steady_clock;
using Busy = RelayThroughput::Busy;

// 65536 bytes: the size of every message written, of the write buffer, and of the largest message
// a socket will read, so any longer message fails the read and with it the round.
constexpr std::size_t messageBytes = 64 << 10;
// How long the reader counts before asking the writer to stop; draining up to the end byte adds to
// the round's full length.
constexpr auto roundTime = std::chrono::seconds(1);
// Bound on each wait for a future, so a stalled socket ends the setup or the round with nothing
// instead of hanging.
constexpr auto patience = std::chrono::seconds(60);
// Threads less busy than this are not worth a line.
constexpr double noticeable = 0.05;

using Ends = RelayEnds;

// Whole messages in one frame each, and a client's masking done in one piece per message.
void tune(WebSocket& socket)
{
    // A failure to turn off Nagle's batching is ignored, and the socket is used as it is.
    beast::error_code ignored;
    beast::get_lowest_layer(socket).socket().set_option(tcp::no_delay(true), ignored);
    socket.binary(true);
    socket.auto_fragment(false);
    socket.write_buffer_bytes(messageBytes);
    socket.read_message_max(messageBytes);
}

// A host registered at the server and called: the session's pipe, its host's side sending and its
// viewer's side receiving.
std::optional<Ends> relayedPair(const QString& serverHost, LoadLoop& sending, LoadLoop& receiving)
{
    // The host registers over its own connection, and the viewer then calls it by the id that the
    // registration answered with; the ticket that comes back names the session both WebSockets
    // join.
    test::PairingHost host(serverHost);
    const auto ready = host.registerAs();
    test::PairingClient viewer(serverHost);
    if (!ready || !viewer.waitConnected()) {
        std::fprintf(stderr, "bench_pairing: the host did not register\n");
        return std::nullopt;
    }
    viewer.send(ViewerMessages::call(ready->value("id").toString(), {}));
    const auto ticket = viewer.next(QStringLiteral("ticket"));
    if (!ticket) {
        std::fprintf(stderr, "bench_pairing: no ticket\n");
        return std::nullopt;
    }
    const QString session = ticket->value("session").toString();
    // Opens a WebSocket on the given loop, sends the join and waits for the answer; only an answer
    // of type "ok" keeps the socket, which is then tuned on its own loop's thread through sync.
    const auto joined = [&](LoadLoop& loop, const QJsonObject& join) {
        auto socket = BenchWebSocket::open(loop, serverHost);
        const auto answer = socket ? BenchWebSocket::ask(loop, *socket, join) : std::nullopt;
        if (!answer || answer->value("type") != QStringLiteral("ok"))
            return std::unique_ptr<WebSocket>();
        loop.sync([&] { tune(*socket); });
        return socket;
    };
    // The host's side is the sender and the viewer's side the receiver, so the data runs from host
    // to viewer through the relay.
    Ends ends{joined(sending, test::hostJoin(host, session)), joined(receiving, ViewerMessages::join(session))};
    if (!ends.sender || !ends.receiver) {
        std::fprintf(stderr, "bench_pairing: the pipe was not joined\n");
        return std::nullopt;
    }
    return ends;
}

// A WebSocket from the sending loop straight to one the receiving loop accepts.
std::optional<Ends> directPair(LoadLoop& sending, LoadLoop& receiving)
{
    // Port 0 on the loopback address lets the system pick a free port, which the sender then
    // connects to.
    tcp::acceptor acceptor(receiving.context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    std::promise<std::unique_ptr<WebSocket>> accepted;
    auto receiver = accepted.get_future();
    // The blocking accept runs on the receiving loop's thread while this thread opens the client
    // end; accepting here would wait for a connect that had not yet been made. The promise carries
    // back the accepted socket, or null on any error.
    asio::post(receiving.context(), [&] {
        beast::error_code error;
        tcp::socket socket(receiving.context());
        acceptor.accept(socket, error);
        auto webSocket = std::make_unique<WebSocket>(std::move(socket));
        if (!error)
            webSocket->accept(error);
        if (!error)
            tune(*webSocket);
        accepted.set_value(error ? nullptr : std::move(webSocket));
    });
    Ends ends;
    ends.sender = BenchWebSocket::open(sending, QStringLiteral("127.0.0.1:%1").arg(acceptor.local_endpoint().port()), "/");
    if (ends.sender)
        sending.sync([&] { tune(*ends.sender); });
    // The accept and the server-side handshake finish on the other thread; this waits for them for
    // at most patience.
    if (receiver.wait_for(patience) != std::future_status::ready)
        return std::nullopt;
    ends.receiver = receiver.get();
    if (!ends.sender || !ends.receiver) {
        std::fprintf(stderr, "bench_pairing: the direct WebSocket did not open\n");
        return std::nullopt;
    }
    return ends;
}

// A round of one path: the sender writes messages back to back until the reader, having counted
// what came for the round's time, asks it to stop; it then writes one byte, the end, and the reader
// reads on until that end, so that both ends are idle when the round is over.
struct Round {
    // Each data message is messageBytes long, so the one-byte end is told apart from data by its
    // size alone.
    const std::vector<char> message = std::vector<char>(messageBytes, 'r');
    const char end = 'e';
    Clock::time_point start;
    Clock::time_point deadline;
    // Set by the reader and read by the writer on the other loop's thread, hence atomic.
    std::atomic<bool> stop = false;
    // The reader's.
    beast::flat_buffer incoming;
    // Only messages read before stop are counted, and seconds is the time from start to the last
    // counted message, so the rate divides what was counted by when it came.
    qint64 bytes = 0;
    double seconds = 0;
    std::promise<bool> read;
    std::promise<bool> written;
};

void writeOn(WebSocket& socket, const std::shared_ptr<Round>& round)
{
    // stop is sampled before each write: once it is set, the next write is the one-byte end and
    // nothing follows it.
    const bool last = round->stop.load();
    const auto bytes = last ? asio::buffer(&round->end, 1) : asio::buffer(round->message);
    socket.async_write(bytes, [&socket, round, last](beast::error_code error, std::size_t) {
        // On an error, or after the end byte, the writer settles its promise and stops; otherwise
        // the completion handler writes the next message, so there is only ever one write in
        // flight. The copied shared_ptr keeps the Round alive until then.
        if (error || last)
            return round->written.set_value(!error);
        writeOn(socket, round);
    });
}

void readOn(WebSocket& socket, const std::shared_ptr<Round>& round)
{
    socket.async_read(round->incoming, [&socket, round](beast::error_code error, std::size_t size) {
        // Emptied after every message so the buffer never holds more than one.
        round->incoming.clear();
        if (error || size == 1)
            return round->read.set_value(!error);
        const auto now = Clock::now();
        // Once stop is set, messages still in flight are read and dropped uncounted.
        if (!round->stop.load()) {
            round->bytes += qint64(size);
            round->seconds = std::chrono::duration<double>(now - round->start).count();
            // Example: with the deadline 1 s after start, a message that arrives at 1.0003 s is
            // still counted, sets seconds to 1.0003 and sets stop.
            round->stop = now >= round->deadline;
        }
        readOn(socket, round);
    });
}

using ThreadTimes = std::map<qint64, ProcessUsage::Thread>;

// Keyed by thread id, so the before and after snapshots match thread by thread.
ThreadTimes threadTimes(qint64 pid)
{
    ThreadTimes times;
    for (const ProcessUsage::Thread& thread : ProcessUsage::threads(pid))
        times.emplace(thread.id, thread);
    return times;
}

// Each thread's share of a core over `seconds`, from its times before and after.
void addBusy(QList<Busy>& busy, const ThreadTimes& before, const ThreadTimes& after, double seconds, const QString& side)
{
    for (const auto& [id, thread] : after) {
        const auto earlier = before.find(id);
        // A thread missing from before is charged all of its CPU time; threads gone by the after
        // snapshot are left out. Example: 0.9 CPU seconds over a 1.05 s round gives a share of
        // about 0.86.
        const double used = thread.cpuSeconds - (earlier == before.end() ? 0 : earlier->second.cpuSeconds);
        if (used / seconds >= noticeable)
            busy << Busy{side + thread.name, used / seconds};
    }
}

// One round of a path: bytes per second delivered, and how busy each thread was; nothing when the
// round did not finish in time.
std::optional<RelayThroughput::Path> round(Ends& ends, LoadLoop& sending, LoadLoop& receiving, qint64 serverPid)
{
    const auto round = std::make_shared<Round>();
    auto read = round->read.get_future();
    auto written = round->written.get_future();
    // Read on this thread, outside both loops, just before and just after the round.
    const ThreadTimes ownBefore = threadTimes(::getpid());
    const ThreadTimes serverBefore = threadTimes(serverPid);
    round->start = Clock::now();
    round->deadline = round->start + roundTime;
    asio::post(receiving.context(), [&ends, round] { readOn(*ends.receiver, round); });
    asio::post(sending.context(), [&ends, round] { writeOn(*ends.sender, round); });
    // The reader ends only on the end byte, which the writer sends only after the reader has set
    // stop; both sides must report success.
    const bool finished = read.wait_for(patience) == std::future_status::ready && read.get()
        && written.wait_for(patience) == std::future_status::ready && written.get();
    const ThreadTimes ownAfter = threadTimes(::getpid());
    const ThreadTimes serverAfter = threadTimes(serverPid);
    // seconds stays zero when no message was counted, and the rate below divides by it.
    if (!finished || round->seconds <= 0)
        return std::nullopt;
    // The threads' times run to the end of the round, a little past what was counted.
    const double seconds = std::chrono::duration<double>(Clock::now() - round->start).count();
    RelayThroughput::Path path{double(round->bytes) / round->seconds, {}};
    addBusy(path.busiest, ownBefore, ownAfter, seconds, QString());
    addBusy(path.busiest, serverBefore, serverAfter, seconds, QStringLiteral("server "));
    // Highest share first, so the first entry is the busiest thread of either process.
    std::sort(path.busiest.begin(), path.busiest.end(), [](const Busy& a, const Busy& b) { return a.share > b.share; });
    return path;
}

void name(LoadLoop& loop, const char* name)
{
    loop.sync([name] { pthread_setname_np(pthread_self(), name); });
}

void closeBoth(Ends& ends, LoadLoop& sending, LoadLoop& receiving)
{
    BenchWebSocket::close(sending, ends.sender);
    BenchWebSocket::close(receiving, ends.receiver);
}

} // namespace

// Both pairs run on the same two loops, so the same threads do the ends' work on either path.
std::optional<RelayThroughput> RelayThroughput::measure(const QString& serverHost, qint64 serverPid, int rounds)
{
    LoadLoop sending;
    LoadLoop receiving;
    name(sending, "bench.send");
    name(receiving, "bench.receive");
    // Both pairs are set up even when the first one fails; whichever of them opened is closed
    // below.
    auto relayed = relayedPair(serverHost, sending, receiving);
    auto direct = directPair(sending, receiving);
    std::optional<RelayThroughput> figures;
    if (relayed && direct) {
        figures.emplace();
        // Each pass runs a direct round and then a relayed one, so both paths meet similar load on
        // the machine, and any failed round drops all the figures. With rounds at zero or below,
        // the figures come back with zero rates.
        for (int i = 0; i < rounds && figures; ++i) {
            const auto directRound = round(*direct, sending, receiving, serverPid);
            const auto relayedRound = round(*relayed, sending, receiving, serverPid);
            if (!directRound || !relayedRound) {
                std::fprintf(stderr, "bench_pairing: a round of the relay's measure did not finish\n");
                figures.reset();
                break;
            }
            if (directRound->bytesPerSecond > figures->direct.bytesPerSecond)
                figures->direct = *directRound;
            if (relayedRound->bytesPerSecond > figures->relayed.bytesPerSecond)
                figures->relayed = *relayedRound;
        }
    }
    for (auto* ends : {&relayed, &direct}) {
        if (*ends)
            closeBoth(**ends, sending, receiving);
    }
    return figures;
}

std::unique_ptr<RelayThroughput::Stream> RelayThroughput::Stream::open(const QString& serverHost)
{
    // Plain new, because the constructor is private.
    std::unique_ptr<Stream> stream(new Stream);
    name(stream->sending_, "bench.stream.send");
    name(stream->receiving_, "bench.stream.receive");
    auto ends = relayedPair(serverHost, stream->sending_, stream->receiving_);
    if (!ends)
        return nullptr;
    stream->ends_ = std::move(*ends);
    return stream;
}

RelayThroughput::Stream::~Stream()
{
    closeBoth(ends_, sending_, receiving_);
}

std::optional<double> RelayThroughput::Stream::pace(std::chrono::seconds time, qint64 serverPid)
{
    double sum = 0;
    int rounds = 0;
    // The time is checked only before each round, so the last round may run past the end by up to
    // one round.
    for (const auto end = Clock::now() + time; Clock::now() < end; ++rounds) {
        const auto path = round(ends_, sending_, receiving_, serverPid);
        if (!path)
            return std::nullopt;
        sum += path->bytesPerSecond;
    }
    // Each round's rate weighs alike in the mean; a zero time runs no round and gives nothing.
    return rounds > 0 ? std::optional(sum / rounds) : std::nullopt;
}

} // namespace ryn::bench
