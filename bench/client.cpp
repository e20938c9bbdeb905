// The viewer's receive path: 64 KiB sealed video frames written as fast as a writer can onto a
// loopback TCP connection, read by the stream client (reads, frame loop, filter, opening, hand-over
// of each payload to the video receiver). The anchor opens the same frames with StreamSecurity
// directly, from memory, on one thread.
//
// A third figure leaves the socket out: the same frames handed to the session reader from memory in
// reads of 1 MiB, which is the client's own share of the path. A fourth is the floor under the
// headline: plain sockets and StreamSecurity on a thread of their own, over the same loopback
// path, so that what the kernel's reads cost is told apart from what the client adds.
//
// The headline compares processor time: what the client's receive thread spends from the first
// frame to the last against what the anchor spends, so that it measures the path and not how
// long a shared machine leaves a thread waiting for its turn. The wall-clock rate, which also
// holds the writer, the kernel and the scheduler, is printed beside it.
#include "bench/bench_report.h"
#include "base/file_descriptor.h"
#include "base/media_time.h"
#include "base/user_defaults.h"
#include "protocol/session/stream_security.h"
#include "protocol/store/icon_cache.h"
#include "protocol/store/l10n.h"
#include "viewer/client/session_reader.h"
#include "viewer/client/stream_client.h"
#include "viewer/client/testing/test_host.h"
#include "viewer/client/video_receiver.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

using namespace ryn;

namespace {

constexpr qsizetype frameBytes = 64 << 10;
constexpr int frames = 2000;
constexpr int rounds = 3;

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Timing {
    double wall = 0;
    double processor = 0;
};

// Counts the frames handed over and times the first and the last. The clocks are read at those
// two only: reading the thread's processor clock is a system call, which the anchor's loop does
// not make for every frame either.
class CountingReceiver : public VideoReceiver {
public:
    void parameters(const QByteArray&) override {}
    std::optional<Arrival> frame(const QByteArray& payload) override
    {
        if (payload.size() != frameBytes)
            return std::nullopt;
        // Counted after the times are noted, since the count is what another thread waits for.
        const int count = count_ + 1;
        if (count == 1)
            first_ = {mediaTime(), threadSeconds()};
        else if (count == frames)
            last_ = {mediaTime(), threadSeconds()};
        count_ = count;
        return Arrival{};
    }
    void refresh() override {}
    void reset() override {}

    int count() const { return count_.load(); }
    // From the first frame to the last, scaled to all of them.
    Timing timing() const
    {
        const double scale = double(frames) / (frames - 1);
        return {(last_.wall - first_.wall) * scale, (last_.processor - first_.processor) * scale};
    }

private:
    std::atomic<int> count_{0};
    Timing first_;
    Timing last_;
};

// The writer: the host's bytes straight onto its socket, waiting only while the kernel is full.
void writeAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t sent = ::send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes = bytes.sliced(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, 1000);
        } else {
            return;
        }
    }
}

// How long the client took to receive the frames; nothing when they did not all arrive.
std::optional<Timing> clientTiming(UserDefaults& defaults, L10n& l10n, IconCache& icons,
                                   const crypto::Ed25519PrivateKey& identity)
{
    test::TestHost host({}, identity);
    if (!host.listen())
        return std::nullopt;
    StreamClient::Services services;
    services.defaults = &defaults;
    services.l10n = &l10n;
    services.icons = &icons;
    const auto client = StreamClient::create(services);
    const auto receiver = std::make_shared<CountingReceiver>();
    client->setVideoReceiver(receiver);
    client->connectDirect(QStringLiteral("127.0.0.1"), host.port(), QStringLiteral("123456782"),
                          QStringLiteral("424242"));
    if (!QTest::qWaitFor([&] { return host.admitted(); }, 10000))
        return std::nullopt;
    QByteArray stream;
    stream.reserve(frames * (frameBytes + 64));
    const QByteArray payload(frameBytes, 'v');
    for (int i = 0; i < frames; ++i)
        stream += host.latest()->sealer->seal(StreamMessage::frame, payload);
    // Written behind the socket's back, from a thread of its own: what the host wrote before has
    // gone by now.
    QTcpSocket& socket = *host.latest()->socket;
    if (!QTest::qWaitFor([&] { return socket.bytesToWrite() == 0; }, 5000))
        return std::nullopt;
    std::thread writer(writeAll, int(socket.socketDescriptor()), QByteArrayView(stream));
    const bool all = QTest::qWaitFor([&] { return receiver->count() == frames; }, 60000);
    writer.join();
    client->disconnect();
    return all ? std::optional(receiver->timing()) : std::nullopt;
}

const crypto::SymmetricKey benchKey = *crypto::SymmetricKey::fromBytes(QByteArray(32, 'k'));

std::vector<QByteArray> sealedFrames()
{
    std::vector<QByteArray> sealed;
    const QByteArray payload(frameBytes, 'v');
    for (int i = 1; i <= frames; ++i)
        sealed.push_back(*StreamSecurity::sealFrame(StreamMessage::frame, payload, benchKey, quint64(i)));
    return sealed;
}

QByteArray sealedStream()
{
    QByteArray stream;
    for (const QByteArray& frame : sealedFrames())
        stream += frame;
    return stream;
}

// How long the session reader takes for the same frames arriving in reads of 1 MiB.
Timing readerTiming()
{
    QByteArray stream = sealedStream();
    std::vector<QByteArray> reads;
    for (qsizetype at = 0; at < stream.size(); at += 1 << 20)
        reads.push_back(stream.mid(at, 1 << 20));
    stream.clear();
    SessionReader reader;
    reader.beginSession(benchKey, std::nullopt);
    CountingReceiver receiver;
    Timing copying;
    const Timing start{mediaTime(), threadSeconds()};
    for (const QByteArray& read : reads) {
        QByteArray buffer = reader.lend(read.size());
        // Placing the bytes in the reader's buffer is the socket's read, left out here.
        const Timing copyStart{mediaTime(), threadSeconds()};
        buffer.append(read);
        copying.wall += mediaTime() - copyStart.wall;
        copying.processor += threadSeconds() - copyStart.processor;
        reader.received(std::move(buffer));
        for (auto next = reader.next(); next.step == SessionReader::Step::message; next = reader.next())
            receiver.frame(next.frame.payload);
    }
    if (receiver.count() != frames)
        std::fprintf(stderr, "the reader passed on only %d frames\n", receiver.count());
    return {mediaTime() - start.wall - copying.wall, threadSeconds() - start.processor - copying.processor};
}

// Two ends of a loopback TCP connection of plain sockets: the first reads, the second writes.
std::optional<std::pair<FileDescriptor, FileDescriptor>> loopbackPair()
{
    FileDescriptor listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* named = reinterpret_cast<sockaddr*>(&address);
    if (::bind(listener.get(), named, size) != 0 || ::listen(listener.get(), 1) != 0
        || ::getsockname(listener.get(), named, &size) != 0)
        return std::nullopt;
    FileDescriptor reading(::socket(AF_INET, SOCK_STREAM, 0));
    if (::connect(reading.get(), named, size) != 0)
        return std::nullopt;
    FileDescriptor writing(::accept(listener.get(), nullptr, nullptr));
    if (!writing.isOpen())
        return std::nullopt;
    return std::pair(std::move(reading), std::move(writing));
}

// Reads until the peer closes (poll, then reads of up to 1 MiB into one buffer that keeps its
// storage) and opens every frame where it lies.
void openEveryFrame(int fd, CountingReceiver& receiver)
{
    constexpr qsizetype readSize = 1 << 20;
    std::vector<char> buffer(2 * readSize);
    qsizetype from = 0;
    qsizetype end = 0;
    for (;;) {
        if (qsizetype(buffer.size()) - end < readSize) {
            std::memmove(buffer.data(), buffer.data() + from, size_t(end - from));
            end -= from;
            from = 0;
        }
        const ssize_t count = ::recv(fd, buffer.data() + end, size_t(readSize), MSG_DONTWAIT);
        if (count == 0)
            return;
        if (count < 0) {
            pollfd readable{fd, POLLIN, 0};
            if (errno != EAGAIN || ::poll(&readable, 1, 1000) <= 0)
                return;
            continue;
        }
        end += count;
        for (;;) {
            const QByteArrayView waiting(buffer.data() + from, end - from);
            const StreamMessage::Extent extent = StreamMessage::frameExtent(waiting);
            if (extent.outcome != StreamMessage::Decode::frame)
                break;
            const QByteArrayView sealed = waiting.first(extent.size).sliced(StreamMessage::headerSize);
            QByteArray plaintext = StreamSecurity::open(sealed, benchKey).plaintext;
            receiver.frame(plaintext.remove(0, StreamMessage::headerSize));
            from += extent.size;
        }
    }
}

// The floor under the client's figure: the same frames through a loopback TCP connection of plain
// sockets, read and opened on a thread with nothing else to do. What the client spends beyond
// this is its own; what this spends beyond the anchor is the kernel's.
std::optional<Timing> socketTiming()
{
    const QByteArray stream = sealedStream();
    auto ends = loopbackPair();
    if (!ends)
        return std::nullopt;
    std::thread writer([&] {
        writeAll(ends->second.get(), stream);
        ends->second.close();
    });
    CountingReceiver receiver;
    openEveryFrame(ends->first.get(), receiver);
    writer.join();
    if (receiver.count() != frames)
        return std::nullopt;
    return receiver.timing();
}

// How long StreamSecurity takes to open the same frames from memory.
Timing anchorTiming()
{
    std::vector<QByteArray> sealed;
    for (const QByteArray& frame : sealedFrames())
        sealed.push_back(frame.sliced(StreamMessage::headerSize));
    const auto& key = benchKey;
    const Timing start{mediaTime(), threadSeconds()};
    qsizetype opened = 0;
    for (const QByteArray& each : sealed)
        opened += StreamSecurity::open(each, key).plaintext.size();
    if (opened != qsizetype(frames) * (frameBytes + StreamMessage::headerSize))
        std::fprintf(stderr, "the anchor opened only %lld bytes\n", qint64(opened));
    return {mediaTime() - start.wall, threadSeconds() - start.processor};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    UserDefaults defaults(folder.path() + "/bench.conf");
    L10n l10n(defaults, [] { return QStringList{"vi-VN"}; });
    IconCache icons{QString()};
    // Every round dials the same host: the key the first round pinned must not change.
    const auto identity = crypto::Ed25519PrivateKey::generate();

    std::optional<Timing> client;
    std::optional<Timing> reader;
    std::optional<Timing> anchor;
    std::optional<Timing> floor;
    const auto best = [](std::optional<Timing>& kept, const Timing& timing) {
        if (!kept)
            kept = timing;
        kept->wall = std::min(kept->wall, timing.wall);
        kept->processor = std::min(kept->processor, timing.processor);
    };
    for (int round = 0; round < rounds; ++round) {
        if (const auto ours = clientTiming(defaults, l10n, icons, identity))
            best(client, *ours);
        best(reader, readerTiming());
        best(anchor, anchorTiming());
        if (const auto plain = socketTiming())
            best(floor, *plain);
    }
    if (!client) {
        std::fprintf(stderr, "the client never received all frames\n");
        return 1;
    }
    const double megabytes = double(frames) * frameBytes / 1e6;
    std::printf("client receive: %.0f MB/s of processor time, %.0f MB/s wall; session reader from memory: %.0f MB/s; "
                "StreamSecurity open: %.0f MB/s\n",
                megabytes / client->processor, megabytes / client->wall, megabytes / reader->processor,
                megabytes / anchor->processor);
    ryn::bench::printResult("client_receive_64k_vs_open", anchor->processor / client->processor, "ratio");
    ryn::bench::printResult("client_receive_64k_wall_vs_open", anchor->wall / client->wall, "ratio");
    ryn::bench::printResult("client_frame_loop_64k_vs_open", anchor->processor / reader->processor, "ratio");
    if (floor) {
        ryn::bench::printResult("socket_floor_64k_vs_open", anchor->processor / floor->processor, "ratio");
        ryn::bench::printResult("client_receive_64k_vs_socket_floor", floor->processor / client->processor, "ratio");
    }
    return 0;
}
