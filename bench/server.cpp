// The stream server's send path for 64 KiB video frames to a loopback TCP peer that reads as fast
// as it can: the guest session's way (seal, frame, carrier choice, pending accounting, the hop from
// the send queue to the connection's queue, the encoder held back while too much is pending)
// against sealing the same frames with StreamSecurity and writing them to a socket of the same
// kind directly, with the same limit on bytes waiting in the writer, in one run.
#include "bench/bench_report.h"
#include "host/server/phien_khach.h"
#include "host/server/send_path.h"
#include "platform/crypto/random.h"
#include "protocol/session/stream_security.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace ryn;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr qsizetype frameSize = 64 * 1024;
constexpr int framesPerRun = 2000;
constexpr int rounds = 9;
constexpr qint64 writerLimit = 300000; // the server's pending-bytes limit

const crypto::SymmetricKey key = *crypto::SymmetricKey::fromBytes(crypto::randomBytes(32));

// A loopback listener whose one connection is read as fast as the kernel gives bytes, on a thread
// of its own, until `expected` bytes have come.
class Sink {
public:
    Sink()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Sink()
    {
        if (reader_.joinable())
            reader_.join();
        ::close(listener_);
    }

    quint16 port() const { return port_; }

    void expect(qint64 bytes)
    {
        reader_ = std::thread([this, bytes] {
            const int connection = ::accept(listener_, nullptr, nullptr);
            std::vector<char> buffer(1 << 20);
            qint64 total = 0;
            while (total < bytes) {
                const ssize_t got = ::read(connection, buffer.data(), buffer.size());
                if (got <= 0)
                    break;
                total += got;
            }
            done_ = Clock::now();
            ::close(connection);
        });
    }
    Clock::time_point finish()
    {
        reader_.join();
        return done_;
    }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread reader_;
    Clock::time_point done_;
};

QByteArray accessUnit()
{
    return crypto::randomBytes(frameSize);
}

qint64 sealedFrameBytes()
{
    return StreamSecurity::sealFrame(StreamMessage::frame, QByteArray(frameSize + 8, 0), key, 1)->size();
}

// Seconds to seal and write every frame straight to a socket, keeping at most the writer limit
// waiting in it.
double direct()
{
    Sink sink;
    sink.expect(sealedFrameBytes() * framesPerRun);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sink.port());
    socket.waitForConnected(5000);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray picture = accessUnit();
    const auto start = Clock::now();
    for (int i = 0; i < framesPerRun; ++i) {
        QByteArray payload(8, 0);
        payload += picture;
        socket.write(*StreamSecurity::sealFrame(StreamMessage::frame, payload, key, quint64(i + 1)));
        while (socket.bytesToWrite() > writerLimit)
            socket.waitForBytesWritten(1000);
    }
    while (socket.bytesToWrite() > 0)
        socket.waitForBytesWritten(1000);
    return std::chrono::duration<double>(sink.finish() - start).count();
}

// Seconds for the server's send path to take every frame to the peer, the frames offered as the
// encoder offers them: only while the path is not congested.
double throughServer()
{
    Sink sink;
    sink.expect(sealedFrameBytes() * framesPerRun);
    SerialQueue serverQueue(QStringLiteral("kelvo.stream.server"));
    ConnectionTable<KhoaPhien> keys;
    RtcLinks rtcLinks;
    ViewerSet viewers;
    PhienKhach phien(nullptr);
    SendPath path(keys, rtcLinks, viewers, phien);
    const auto connection = serverQueue.sync([&sink] {
        auto* socket = new QTcpSocket;
        socket->connectToHost(QHostAddress::LocalHost, sink.port());
        socket->waitForConnected(5000);
        return net::SessionConnection::adopt(socket);
    });
    connection->start();
    keys.put(connection.get(), KhoaPhien{key, key, {}, {}, {}});
    viewers.setGuest(connection);
    viewers.add(connection);
    const QByteArray picture = accessUnit();
    const auto start = Clock::now();
    for (int i = 0; i < framesPerRun; ++i) {
        while (path.encoderCongested())
            std::this_thread::sleep_for(20us);
        path.forwardVideoFrame(picture, i);
    }
    const double seconds = std::chrono::duration<double>(sink.finish() - start).count();
    if (phien.droppedFrames > 0)
        std::fprintf(stderr, "dropped %lld frames\n", qlonglong(phien.droppedFrames.load()));
    serverQueue.sync([&connection] { connection->cancel(); });
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The encoder's stand-in waits in short sleeps while the path is congested; without this the
    // kernel would stretch each by its default 50 µs of slack.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    std::vector<double> ours, anchor;
    for (int round = 0; round < rounds; ++round) {
        anchor.push_back(direct());
        ours.push_back(throughServer());
    }
    const double best = *std::min_element(ours.begin(), ours.end());
    const double bestAnchor = *std::min_element(anchor.begin(), anchor.end());
    const double megabytes = double(sealedFrameBytes()) * framesPerRun / 1e6;
    std::printf("direct: %.0f MB/s, server send path: %.0f MB/s\n", megabytes / bestAnchor, megabytes / best);
    bench::printResult("server_send_64k_vs_direct", bestAnchor / best, "ratio");
    return 0;
}
