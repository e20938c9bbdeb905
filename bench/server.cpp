// The stream server, two ways.
// - Its send path for 64 KiB video frames to a loopback TCP peer that reads as fast as it can: the
//   guest session's way (seal, frame, carrier choice, pending accounting, the hop from the
//   encoder's thread to the send queue, the encoder held back while too much is pending) against
//   sealing the same frames with StreamSecurity and writing them to a socket of the same kind
//   directly, each handed to the kernel at once, with the same limit on bytes waiting outside the
//   kernel, in one run. Each side first sends 100 frames that are not timed.
// - Admission on a 1920x1080 Xvfb display: from the viewer's authProof to its first decoded
//   picture, with the link profile sent right after the proof as the viewer client does, and without
//   one (the server then waits its 320 ms for a profile before it starts capture).
#include "base/big_endian.h"
#include "base/file_descriptor.h"
#include "bench/bench_report.h"
#include "host/capture/screen_capture.h"
#include "host/capture/x11_capture_platform.h"
#include "protocol/session/link_profile.h"
#include "host/server/phien_khach.h"
#include "host/server/send_path.h"
#include "host/server/testing/picture_reader.h"
#include "host/server/testing/server_fixture.h"
#include "platform/crypto/random.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"
#include "protocol/session/stream_security.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>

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
constexpr int warmUpFrames = 100;
constexpr int framesPerRun = 2000;
constexpr int rounds = 9;
constexpr qint64 writerLimit = 300000; // the server's pending-bytes limit
// Frames a writer may be ahead of the peer's reads. The server's encoder is asked only about what
// waits outside the kernel, not about what waits on its send queue: a stand-in that offered frames
// at any speed could queue far more than a real encoder would, and see video dropped (from 256
// messages waiting) once the kernel's buffers fill. The same bound holds for the direct writer.
constexpr int framesOnTheWay = 192;
constexpr std::chrono::seconds patience{5};

const crypto::SymmetricKey key = *crypto::SymmetricKey::fromBytes(crypto::randomBytes(32));

// A loopback listener whose one connection is read as fast as the kernel gives bytes, on a thread
// of its own, until `expected` bytes have come, or nothing came for `patience`.
class Sink {
public:
    Sink()
    {
        ::setsockopt(listener_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait_, sizeof wait_);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_.get(), 1);
        socklen_t length = sizeof address;
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Sink()
    {
        if (reader_.joinable())
            reader_.join();
    }

    quint16 port() const { return port_; }

    void expect(qint64 bytes)
    {
        reader_ = std::thread([this, bytes] {
            const FileDescriptor connection(::accept(listener_.get(), nullptr, nullptr));
            ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &wait_, sizeof wait_);
            std::vector<char> buffer(1 << 20);
            qint64 total = 0;
            while (total < bytes) {
                const ssize_t got = ::read(connection.get(), buffer.data(), buffer.size());
                if (got <= 0)
                    break;
                total += got;
                received_.store(total, std::memory_order_relaxed);
            }
            if (total == bytes)
                done_ = Clock::now();
        });
    }
    // False when `bytes` have not come within `patience`; at once true for none.
    bool waitFor(qint64 bytes) const
    {
        const auto deadline = Clock::now() + patience;
        while (received_.load(std::memory_order_relaxed) < bytes) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(200us);
        }
        return true;
    }
    // When every expected byte came; nothing when some never did.
    std::optional<Clock::time_point> finish()
    {
        reader_.join();
        return done_;
    }

private:
    static constexpr timeval wait_{patience.count(), 0};

    const FileDescriptor listener_{::socket(AF_INET, SOCK_STREAM, 0)};
    quint16 port_ = 0;
    std::thread reader_;
    std::atomic<qint64> received_ = 0;
    std::optional<Clock::time_point> done_;
};

QByteArray accessUnit()
{
    return crypto::randomBytes(frameSize);
}

// A video frame's payload begins with its presentation time.
QByteArray stampOf(int frame)
{
    QByteArray stamp;
    BigEndianWriter(stamp).u64(quint64(frame));
    return stamp;
}

qint64 sealedFrameBytes()
{
    return StreamSecurity::sealFrame(StreamMessage::frame, stampOf(0), accessUnit(), key, 1)->size();
}

// Seconds from `start` to the sink's last byte; nothing when some never came.
std::optional<double> secondsUntilDone(Sink& sink, Clock::time_point start)
{
    const auto done = sink.finish();
    if (!done)
        return std::nullopt;
    return std::chrono::duration<double>(*done - start).count();
}

// Seconds to seal and write every frame straight to a socket, each handed to the kernel at once,
// keeping at most the writer limit waiting outside the kernel and the frames on the way bounded.
std::optional<double> direct()
{
    const qint64 frameBytes = sealedFrameBytes();
    Sink sink;
    sink.expect(frameBytes * (warmUpFrames + framesPerRun));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sink.port());
    socket.waitForConnected(5000);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray picture = accessUnit();
    const auto writeFrames = [&](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            if (!sink.waitFor(frameBytes * (i - framesOnTheWay)))
                return;
            socket.write(*StreamSecurity::sealFrame(StreamMessage::frame, stampOf(i), picture, key, quint64(i + 1)));
            socket.flush();
            while (socket.bytesToWrite() > writerLimit && socket.waitForBytesWritten(1000)) {
            }
        }
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) {
        }
    };
    writeFrames(0, warmUpFrames);
    if (!sink.waitFor(frameBytes * warmUpFrames))
        return std::nullopt;
    const auto start = Clock::now();
    writeFrames(warmUpFrames, framesPerRun);
    return secondsUntilDone(sink, start);
}

// Seconds for the server's send path to take every frame to the peer, the frames offered as the
// encoder offers them (only while the path is not congested), the frames on the way bounded.
std::optional<double> throughServer()
{
    const qint64 frameBytes = sealedFrameBytes();
    Sink sink;
    sink.expect(frameBytes * (warmUpFrames + framesPerRun));
    SerialQueue serverQueue(QStringLiteral("kelvo.stream.server"));
    SessionRegistry sessions;
    RtcLinks rtcLinks;
    PhienKhach phien(nullptr);
    SendPath path(sessions, rtcLinks, phien);
    const auto connection = serverQueue.sync([&sink] {
        auto* socket = new QTcpSocket;
        socket->connectToHost(QHostAddress::LocalHost, sink.port());
        socket->waitForConnected(5000);
        return net::SessionConnection::adopt(socket);
    });
    connection->start();
    sessions.admit(connection.get(), KhoaPhien{key, key, {}, {}, {}});
    sessions.makeGuest(connection);
    sessions.authorize(connection);
    const QByteArray picture = accessUnit();
    const auto offerFrames = [&](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            if (!sink.waitFor(frameBytes * (i - framesOnTheWay)))
                return;
            while (path.encoderCongested())
                std::this_thread::sleep_for(20us);
            path.forwardVideoFrame(picture, i, true);
        }
    };
    offerFrames(0, warmUpFrames);
    std::optional<double> seconds;
    if (sink.waitFor(frameBytes * warmUpFrames)) {
        const auto start = Clock::now();
        offerFrames(warmUpFrames, framesPerRun);
        seconds = secondsUntilDone(sink, start);
    }
    if (phien.droppedFrames() > 0)
        std::fprintf(stderr, "dropped %lld frames\n", qlonglong(phien.droppedFrames()));
    serverQueue.sync([&connection] { connection->cancel(); });
    return seconds;
}

const QSize screen(1920, 1080);
constexpr int admissions = 5;

// Milliseconds from a viewer's proof to its first decoded picture; nothing when none came.
std::optional<double> admissionToFirstPicture(test::ServerFixture& f, bool sendProfile)
{
    const auto connected = test::TestViewer::overTcp(f.port());
    test::TestViewer& viewer = *connected;
    const auto hello = viewer.greeting();
    if (!hello)
        return std::nullopt;
    const QByteArray proof = viewer.proofFor(*hello, f.passcode(), test::ServerFixture::machineID);
    test::PictureReader pictures(viewer.frames);
    QElapsedTimer elapsed;
    elapsed.start();
    viewer.sendPlain(StreamMessage::authProof, proof);
    if (sendProfile)
        viewer.sendSealed(LinkProfile::type, LinkProfile{}.encode());
    if (!QTest::qWaitFor([&pictures] { return pictures.read().has_value(); }, 20000))
        return std::nullopt;
    const double ms = double(elapsed.nsecsElapsed()) / 1e6;
    viewer.connection->cancel();
    // The next viewer finds the host idle again, its capture stopped.
    (void)QTest::qWaitFor([&f] { return f.server.clientDescription().isEmpty() && !test::ServerProbe(f.server).capturing(); }, 20000);
    return ms;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct AdmissionFigures {
    double withProfile = 0;
    double withoutProfile = 0;
    // With no wait for a profile at all: what the rest of admission and capture start takes.
    double withoutWait = 0;
};

std::optional<AdmissionFigures> admissionFigures()
{
    QTemporaryDir folders;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        qputenv(name, QFile::encodeName(folders.filePath(QString::fromLatin1(name))));
    XvfbSession xvfb;
    if (!folders.isValid() || !xvfb.start(screen))
        return std::nullopt;
    TestWindow backdrop(xvfb.display(), TestWindow::spec(QRect(QPoint(0, 0), screen)));
    backdrop.show();
    ScreenCapture capture(std::make_unique<X11CapturePlatform>());
    test::ServerFixture f({}, &capture);
    StreamServer::Timing noWait;
    noWait.sessionStart.profileWaits = 0;
    test::ServerFixture impatient(noWait, &capture);
    std::vector<double> with, without, unwaited;
    for (int round = 0; round < admissions; ++round) {
        const auto withMs = admissionToFirstPicture(f, true);
        const auto withoutMs = admissionToFirstPicture(f, false);
        const auto unwaitedMs = admissionToFirstPicture(impatient, false);
        if (!withMs || !withoutMs || !unwaitedMs)
            return std::nullopt;
        with.push_back(*withMs);
        without.push_back(*withoutMs);
        unwaited.push_back(*unwaitedMs);
    }
    return AdmissionFigures{median(with), median(without), median(unwaited)};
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
        const auto anchorSeconds = direct();
        const auto ourSeconds = throughServer();
        if (!anchorSeconds || !ourSeconds) {
            std::fprintf(stderr, "bench_server: frames did not all reach the peer\n");
            return 1;
        }
        anchor.push_back(*anchorSeconds);
        ours.push_back(*ourSeconds);
    }
    const double best = *std::min_element(ours.begin(), ours.end());
    const double bestAnchor = *std::min_element(anchor.begin(), anchor.end());
    const double megabytes = double(sealedFrameBytes()) * framesPerRun / 1e6;
    std::printf("direct: %.0f MB/s, server send path: %.0f MB/s\n", megabytes / bestAnchor, megabytes / best);
    bench::printResult("server_send_64k_vs_direct", bestAnchor / best, "ratio");
    const auto admission = admissionFigures();
    if (!admission) {
        std::fprintf(stderr, "bench_server: no picture reached the viewer\n");
        return 1;
    }
    bench::printResult("admission_to_first_picture_ms", admission->withProfile, "ms");
    bench::printResult("admission_to_first_picture_no_profile_ms", admission->withoutProfile, "ms");
    bench::printResult("admission_to_first_picture_no_wait_ms", admission->withoutWait, "ms");
    return 0;
}
