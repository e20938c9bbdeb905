// Remote input from the viewer's hand to the host's window: the stream client's `sendMouseMove` in
// this process, its input batch over loopback TCP to a stream server in a second process (with its
// input service and a running screen capture), XTEST there, and the motion event arriving at a
// window of this process, on a private Xvfb display. The anchor is the X server's own part: the same
// motion faked with XTEST from here, timed the same way.
//
// Beside the whole path, its two halves: from the viewer's send to the host's dispatcher (the
// viewer's batching window, its send path, loopback TCP, the host's receive path) and from there to
// the window (the input service, XTEST, the X server). Both processes read the same monotonic clock.
//
// Run without arguments. The program starts itself again with "--host" for the server's side.
#include "bench/bench_report.h"
#include "base/user_defaults.h"
#include "host/capture/screen_capture.h"
#include "host/capture/x11_capture_platform.h"
#include "host/server/services/input_service.h"
#include "host/server/stream_server.h"
#include "platform/process/tied_process.h"
#include "platform/x11/capture_area.h"
#include "platform/x11/test_window.h"
#include "platform/x11/xvfb_session.h"
#include "protocol/session/input_payloads.h"
#include "protocol/store/icon_cache.h"
#include "protocol/store/l10n.h"
#include "viewer/client/stream_client.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace ryn;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const QSize screenSize(1280, 800);
const QString machineID = QStringLiteral("123456782");
constexpr int samples = 400;
constexpr auto pause = 12ms;          // between two moves: each one leaves in a batch of its own
constexpr auto patience = 2000ms;     // for one motion to arrive

qint64 nanoseconds(Clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// When each pointer move was handed to the host's input service, by the bits of its x fraction.
class DispatchTimes {
public:
    void record(const QByteArray& payload)
    {
        const auto now = Clock::now();
        if (const auto move = input::MouseMove::decode(payload)) {
            std::lock_guard lock(mutex_);
            times_.emplace_back(std::bit_cast<quint32>(move->x), nanoseconds(now));
        }
    }
    void print()
    {
        std::lock_guard lock(mutex_);
        for (const auto& [bits, ns] : times_)
            std::printf("dispatched %u %lld\n", bits, static_cast<long long>(ns));
        std::printf("end\n");
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<quint32, qint64>> times_;
};

// The host's input service as the server holds it, noting when each pointer move is handed to it.
class TimedInput final : public SessionService {
public:
    using Ptr = net::SessionConnection::Ptr;

    TimedInput(SessionHost& server, DispatchTimes& dispatched) : input_(server), dispatched_(dispatched) {}

    QList<StreamMessage::Type> messageTypes() const override { return input_.messageTypes(); }
    void handleMessage(StreamMessage::Type type, const QByteArray& payload, const Ptr& from) override
    {
        if (type == StreamMessage::mouseMove)
            dispatched_.record(payload);
        input_.handleMessage(type, payload, from);
    }
    void sessionStarted(const Ptr& connection) override { input_.sessionStarted(connection); }
    void sessionEnded() override { input_.sessionEnded(); }
    void serverStopped() override { input_.serverStopped(); }

private:
    InputService input_;
    DispatchTimes& dispatched_;
};

// The server's side: listens on a port of the system's choice, tells the parent where and with which
// passcode on one line, serves, and prints when each move reached its input service once the parent
// writes a line.
int runHost(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ScreenCapture capture(std::make_unique<X11CapturePlatform>());
    StreamServer server(&capture);
    server.identity().loadOrCreate();
    server.identity().adoptServerID(machineID);
    DispatchTimes dispatched;
    server.addService(std::make_shared<TimedInput>(server, dispatched));
    server.setPort(0);
    server.start();
    if (!QTest::qWaitFor([&] { return server.isRunning(); }, 10000))
        return 1;
    std::printf("ready %u %s\n", unsigned(server.listeningPort()), qPrintable(server.identity().passcode()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char line[64];
        if (::read(STDIN_FILENO, line, sizeof line) > 0)
            dispatched.print();
        input.setEnabled(false);
    });
    return application.exec();
}

// Motion events at one window, read on a thread and connection of their own the moment they
// arrive.
class MotionWatch {
public:
    MotionWatch(XWindow window) : display_(XOpenDisplay(nullptr)), window_(window)
    {
        XSelectInput(display_, window_, PointerMotionMask);
        XSync(display_, False);
        reader_ = std::thread([this] { read(); });
    }
    ~MotionWatch()
    {
        stop_ = true;
        reader_.join();
        XCloseDisplay(display_);
    }

    // When the pointer arrived at `at` after `since`; nothing when it did not in time.
    std::optional<Clock::time_point> arrival(QPoint at, Clock::time_point since)
    {
        std::unique_lock lock(mutex_);
        const bool came = arrived_.wait_for(lock, patience, [&] { return last_ == at && lastTime_ >= since; });
        return came ? std::optional(lastTime_) : std::nullopt;
    }

private:
    void read()
    {
        pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
        while (!stop_) {
            if (XPending(display_) == 0 && ::poll(&descriptor, 1, 20) <= 0)
                continue;
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != MotionNotify)
                    continue;
                const auto now = Clock::now();
                std::lock_guard lock(mutex_);
                last_ = QPoint(event.xmotion.x_root, event.xmotion.y_root);
                lastTime_ = now;
                arrived_.notify_all();
            }
        }
    }

    Display* display_;
    XWindow window_;
    std::thread reader_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::condition_variable arrived_;
    QPoint last_{-1, -1};
    Clock::time_point lastTime_;
};

// The places visited in turn: spread over the screen, never the same twice in a row.
QPoint target(int index)
{
    return QPoint(40 + (index * 397) % (screenSize.width() - 80), 40 + (index * 211) % (screenSize.height() - 80));
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[index];
}

double milliseconds(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

struct Sample {
    quint32 key = 0; // the bits of the x fraction sent, for the viewer's moves
    Clock::time_point sent;
    Clock::time_point arrived;
};

// Moves the pointer to each target in turn with `move`, which gives the pixel it lands on and the
// sample's key, and times each arrival; moves that never arrive are left out.
template <typename Move>
std::vector<Sample> run(MotionWatch& watch, int offset, Move&& move)
{
    std::vector<Sample> result;
    for (int i = 0; i < samples; ++i) {
        Sample sample;
        sample.sent = Clock::now();
        const auto [expected, key] = move(target(offset + i));
        sample.key = key;
        if (const auto arrived = watch.arrival(expected, sample.sent)) {
            sample.arrived = *arrived;
            result.push_back(sample);
        }
        QTest::qWait(int(pause.count()));
    }
    return result;
}

// From each send to its arrival.
std::vector<double> spans(const std::vector<Sample>& timed)
{
    std::vector<double> result;
    for (const Sample& sample : timed)
        result.push_back(milliseconds(sample.arrived - sample.sent));
    return result;
}

// The host process, started with the same program, and what it said when it was ready.
struct Host {
    TiedProcess process;
    quint16 port = 0;
    QString passcode;

    bool start(const QString& program)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, {QStringLiteral("--host")});
        if (!process.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(20000);
        while (!process.canReadLine() && !deadline.hasExpired())
            process.waitForReadyRead(int(deadline.remainingTime()));
        const QStringList words = QString::fromUtf8(process.readLine()).trimmed().split(QLatin1Char(' '));
        if (words.size() != 3 || words.first() != QLatin1String("ready"))
            return false;
        port = quint16(words.at(1).toUInt());
        passcode = words.at(2);
        return port != 0;
    }
    // When each of the viewer's moves reached the host's dispatcher, by its key.
    std::map<quint32, Clock::time_point> dispatchTimes()
    {
        std::map<quint32, Clock::time_point> times;
        process.write("report\n");
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (!process.canReadLine() && !process.waitForReadyRead(int(deadline.remainingTime())))
                break;
            const QStringList words = QString::fromUtf8(process.readLine()).trimmed().split(QLatin1Char(' '));
            if (words.first() == QLatin1String("end"))
                break;
            if (words.size() == 3)
                times[words.at(1).toUInt()] = Clock::time_point(std::chrono::nanoseconds(words.at(2).toLongLong()));
        }
        return times;
    }
    ~Host()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
};

int runViewer(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QFile::encodeName(folder.path() + QLatin1Char('/') + QLatin1String(name)));
    XvfbSession xvfb;
    if (!xvfb.start(screenSize)) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    TestWindow window(xvfb.display(), TestWindow::spec(QRect(QPoint(0, 0), screenSize)));
    if (!window.show())
        return 1;
    MotionWatch watch(window.id());

    Host host;
    if (!host.start(QCoreApplication::applicationFilePath())) {
        std::fprintf(stderr, "the host process did not start\n");
        return 1;
    }
    UserDefaults defaults(folder.path() + "/viewer.conf");
    L10n l10n(defaults, [] { return QStringList{"vi-VN"}; });
    IconCache icons{QString()};
    StreamClient::Services services;
    services.defaults = &defaults;
    services.l10n = &l10n;
    services.icons = &icons;
    const auto client = StreamClient::create(services);
    client->connectDirect(QStringLiteral("127.0.0.1"), host.port, machineID, host.passcode);
    if (!QTest::qWaitFor([&] { return client->state() == StreamClient::State::connected; }, 20000)) {
        std::fprintf(stderr, "the viewer was not admitted\n");
        return 1;
    }
    // The capture starts after the greeting; let it settle into its steady state.
    QTest::qWait(1000);

    const QRect area(QPoint(0, 0), screenSize);
    std::vector<Sample> remote = run(watch, 0, [&](QPoint at) {
        const float x = float((at.x() + 0.5) / screenSize.width());
        const float y = float((at.y() + 0.5) / screenSize.height());
        client->input().mouseMove(x, y);
        return std::pair(*CaptureArea::pointAt(area, x, y), std::bit_cast<quint32>(x));
    });
    client->disconnect();
    const std::map<quint32, Clock::time_point> dispatched = host.dispatchTimes();

    Display* own = xvfb.display().raw();
    const std::vector<Sample> raw = run(watch, samples, [&](QPoint at) {
        XTestFakeMotionEvent(own, -1, at.x(), at.y(), CurrentTime);
        XFlush(own);
        return std::pair(at, quint32(0));
    });

    if (remote.size() < size_t(samples) * 9 / 10 || raw.size() < size_t(samples) * 9 / 10) {
        std::fprintf(stderr, "motions lost: %zu of %d through the session, %zu of %d faked here\n", remote.size(),
                     samples, raw.size(), samples);
        return 1;
    }
    // The halves, for the moves whose dispatch the host reported.
    std::vector<double> toHost;
    std::vector<double> toWindow;
    for (const Sample& sample : remote) {
        if (const auto found = dispatched.find(sample.key); found != dispatched.end()) {
            toHost.push_back(milliseconds(found->second - sample.sent));
            toWindow.push_back(milliseconds(sample.arrived - found->second));
        }
    }
    const std::vector<double> whole = spans(remote);
    const std::vector<double> anchor = spans(raw);
    const auto line = [](const char* what, const std::vector<double>& values) {
        if (values.empty())
            return;
        std::printf("%-34s %3zu moves, p50 %6.2f ms, p99 %6.2f ms, max %6.2f ms\n", what, values.size(),
                    percentile(values, 0.5), percentile(values, 0.99), percentile(values, 1.0));
    };
    line("viewer send to window:", whole);
    line("  viewer send to host dispatcher:", toHost);
    line("  host dispatcher to window:", toWindow);
    line("XTEST here to window (anchor):", anchor);
    bench::printResult("input_to_xevent_p50_ms", percentile(whole, 0.5), "ms");
    bench::printResult("xtest_to_xevent_p99_ms", percentile(anchor, 0.99), "ms");
    bench::printResult("input_to_xevent_p99_ms", percentile(whole, 0.99), "ms");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--host") == 0)
        return runHost(argc, argv);
    return runViewer(argc, argv);
}
