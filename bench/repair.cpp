// Loss repair at each size of the encoder's reference window. A 1920x1080 screen under a workload
// is captured and compressed by the host's own encoder, and its frames cross a link that loses
// 2 % or 5 % of them at random. Two ways of knowing what the viewer holds are set side by side:
//   viewer: the viewer's statistics alone, twice a second, naming the newest frame it received,
//           and each loss repaired at the next two-second congestion report (the host before);
//   host:   every frame handed over counts as held and each loss is repaired as it happens (the
//           host now; the statistics still come).
// A reference decoder takes every frame and the viewer's decoder what arrives. After a loss, the
// viewer's picture is repaired at the first frame from which it equals the reference decoder's
// again: from a reference when no key frame came in between, else by a key frame. One still wrong
// at the end, with frames delivered after the loss, is counted unrepaired; every frame in between
// was shown broken. Key frames come only
// as repairs here (the key-frame interval is out of reach), so each one the run needed is counted.
#include "base/media_time.h"
#include "base/serial_queue.h"
#include "bench/bench_report.h"
#include "bench/session/screen_drawer.h"
#include "host/capture/screen_capture.h"
#include "host/capture/screen_encoder.h"
#include "host/capture/x11_capture_platform.h"
#include "platform/codec/video_decoder.h"
#include "platform/x11/xvfb_session.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMutex>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace ryn;

namespace {

const QSize screen(1920, 1080);
// The viewer's statistics and the host's congestion report, as often as they come in a session.
constexpr std::chrono::milliseconds statsEvery{500};
constexpr std::chrono::milliseconds congestionReportEvery{2000};

enum class Knowledge { viewer, host };

struct Outcome {
    int frames = 0;
    int lost = 0;
    int fromReference = 0;
    int byKeyFrame = 0;
    int unrepaired = 0;
    // Frames shown broken, from each loss until its repair.
    int brokenFrames = 0;

    int repairs() const { return fromReference + byKeyFrame + unrepaired; }
    double referenceShare() const { return repairs() > 0 ? double(fromReference) / repairs() : 1.0; }
};

bool sameLuma(const DecodedPicture& a, const DecodedPicture& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.luma + qsizetype(y) * a.lumaStride, b.luma + qsizetype(y) * b.lumaStride, size_t(a.width)))
            return false;
    return true;
}

// The viewer's picture against the encoder's own, frame by frame, on a queue of its own.
class Judge {
public:
    void frame(const QByteArray& unit, bool keyFrame, bool lost)
    {
        queue_.async([this, unit, keyFrame, lost] { judge(unit, keyFrame, lost); });
    }

    Outcome finish()
    {
        queue_.sync([] {});
        Outcome out = outcome_;
        // A loss in the last frames had no frame after it to be repaired by.
        out.unrepaired += right_ || !deliveredSinceLoss_ ? 0 : 1;
        return out;
    }

private:
    void judge(const QByteArray& unit, bool keyFrame, bool lost)
    {
        ++outcome_.frames;
        const auto truth = reference_.decode(unit);
        if (lost) {
            ++outcome_.lost;
            right_ = false;
            keySinceLoss_ = false;
            deliveredSinceLoss_ = false;
            return;
        }
        deliveredSinceLoss_ = true;
        const auto seen = viewer_.decode(unit);
        keySinceLoss_ = keySinceLoss_ || keyFrame;
        const bool right = truth && seen && sameLuma(*truth, *seen);
        if (right && !right_)
            ++(keySinceLoss_ ? outcome_.byKeyFrame : outcome_.fromReference);
        if (!right)
            ++outcome_.brokenFrames;
        right_ = right;
    }

    VideoDecoder reference_{VideoCodec::h264};
    VideoDecoder viewer_{VideoCodec::h264};
    Outcome outcome_;
    bool right_ = true;
    bool keySinceLoss_ = false;
    bool deliveredSinceLoss_ = true;
    SerialQueue queue_{QStringLiteral("bench.judge")};
};

// The way between the encoder and the viewer: it loses frames at random, tells the encoder what
// the chosen knowledge tells, and hands every frame to the judge. On a queue of its own, as the
// host's send path.
class LossyLink {
public:
    LossyLink(ScreenEncoder& encoder, double loss, Knowledge knowledge, Judge& judge)
        : encoder_(encoder)
        , loss_(loss)
        , knowledge_(knowledge)
        , judge_(judge)
    {
        queue_.asyncAfter(statsEvery, [this] { report(); });
        queue_.asyncAfter(congestionReportEvery, [this] { congestionReport(); });
    }
    // Carries the frames still on their way.
    ~LossyLink()
    {
        queue_.sync([this] { stopped_ = true; });
    }

    void parameters(const QByteArray& sets)
    {
        queue_.async([this, sets] { parameterSets_ = sets; });
    }

    void frame(const QByteArray& accessUnit, qint64 pts, bool keyFrame)
    {
        queue_.async([this, accessUnit, pts, keyFrame] { carry(accessUnit, quint64(pts), keyFrame); });
    }

private:
    void carry(const QByteArray& accessUnit, quint64 pts, bool keyFrame)
    {
        // The first key frame starts the stream; losses come after it.
        const bool lost = started_ && std::bernoulli_distribution(loss_)(random_);
        started_ = true;
        judge_.frame(keyFrame ? parameterSets_ + accessUnit : accessUnit, keyFrame, lost);
        if (lost) {
            ++unreported_;
            if (knowledge_ == Knowledge::host)
                encoder_.frameLost(pts);
            return;
        }
        newest_ = pts;
        if (knowledge_ == Knowledge::host)
            encoder_.acknowledgeLTR(pts);
    }

    void report()
    {
        if (stopped_)
            return;
        if (newest_)
            encoder_.acknowledgeLTR(newest_);
        queue_.asyncAfter(statsEvery, [this] { report(); });
    }

    // The host before: a loss was repaired when the report told of it.
    void congestionReport()
    {
        if (stopped_)
            return;
        if (knowledge_ == Knowledge::viewer && unreported_ > 0)
            encoder_.requestRepair();
        unreported_ = 0;
        queue_.asyncAfter(congestionReportEvery, [this] { congestionReport(); });
    }

    ScreenEncoder& encoder_;
    const double loss_;
    const Knowledge knowledge_;
    Judge& judge_;
    std::mt19937 random_{20260613};
    QByteArray parameterSets_;
    bool started_ = false;
    quint64 newest_ = 0;
    int unreported_ = 0;
    bool stopped_ = false;
    SerialQueue queue_{QStringLiteral("bench.link")};
};

std::unique_ptr<bench::Workload> workloadNamed(const QString& name)
{
    if (name == QLatin1String("video"))
        return bench::videoWorkload();
    if (name == QLatin1String("typing"))
        return bench::typingWorkload();
    return bench::scrollWorkload();
}

std::optional<Outcome> run(CaptureSource& capture, bench::ScreenDrawer& drawer, const QString& workload, int window,
                           double loss, Knowledge knowledge, double seconds)
{
    if (!drawer.begin(workloadNamed(workload)))
        return std::nullopt;
    ScreenEncoder encoder(&capture, [window](const CompressionSetup& setup, const CompressionProperties& properties,
                                             CodecStatus* status) {
        CompressionSetup windowed = setup;
        windowed.referenceWindow = window;
        return CompressionSession::open(windowed, properties, status);
    });
    Judge judge;
    {
        LossyLink link(encoder, loss, knowledge, judge);
        encoder.setOnParameters([&link](const QByteArray& sets) { link.parameters(sets); });
        encoder.setOnFrame([&link](const QByteArray& unit, qint64 pts, bool key) { link.frame(unit, pts, key); });
        ScreenEncoderConfig config;
        config.rate = EncoderRate::of(8000000);
        config.keyframeIntervalSeconds = 100000;
        config.embedCursor = false;
        encoder.rebuildCapture(std::nullopt, config, QStringLiteral("bench")).waitForFinished();
        if (!encoder.hasStream())
            return std::nullopt;
        auto playing = drawer.play(seconds);
        playing.wait();
        encoder.stop();
    }
    return judge.finish();
}

std::vector<int> numbers(const QString& list)
{
    std::vector<int> out;
    for (const QString& item : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.push_back(item.toInt());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    // The whole sweep behind the window's choice: --windows 2,3,4,6,8,16 --seconds 20.
    const QCommandLineOption windows(QStringLiteral("windows"), QStringLiteral("Reference windows, comma-separated."),
                                     QStringLiteral("list"), QString::number(VideoEncoder::repairWindow));
    const QCommandLineOption workloads(QStringLiteral("workloads"), QStringLiteral("scroll, video, typing."),
                                       QStringLiteral("list"), QStringLiteral("scroll,video,typing"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Seconds each run draws."),
                                     QStringLiteral("seconds"), QStringLiteral("10"));
    parser.addOptions({windows, workloads, seconds});
    parser.process(app);

    XvfbSession xvfb;
    if (!xvfb.start(screen)) {
        std::fprintf(stderr, "bench_repair: Xvfb did not start\n");
        return 1;
    }
    bench::ScreenDrawer drawer(xvfb.displayName(), screen);
    ScreenCapture capture(std::make_unique<X11CapturePlatform>());
    if (!drawer.isOpen())
        return 1;
    std::printf("loss repair, %s s a run: frames, lost, repaired from a reference / by a key frame / not, frames "
                "shown broken\n",
                qPrintable(parser.value(seconds)));
    std::printf("%-7s %5s %-7s %6s | %6s %5s %5s %5s %5s %7s\n", "work", "loss", "knows", "window", "frames", "lost",
                "ref", "key", "none", "broken");
    for (const QString& workload : parser.value(workloads).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        for (const double loss : {0.02, 0.05}) {
            for (const Knowledge knowledge : {Knowledge::viewer, Knowledge::host}) {
                for (const int window : numbers(parser.value(windows))) {
                    const auto outcome =
                        run(capture, drawer, workload, window, loss, knowledge, parser.value(seconds).toDouble());
                    if (!outcome) {
                        std::fprintf(stderr, "bench_repair: the %s run could not be played\n", qPrintable(workload));
                        return 1;
                    }
                    const char* knows = knowledge == Knowledge::host ? "host" : "viewer";
                    std::printf("%-7s %4.0f%% %-7s %6d | %6d %5d %5d %5d %5d %7d\n", qPrintable(workload), loss * 100,
                                knows, window, outcome->frames, outcome->lost, outcome->fromReference,
                                outcome->byKeyFrame, outcome->unrepaired, outcome->brokenFrames);
                    std::fflush(stdout);
                    if (window == VideoEncoder::repairWindow)
                        bench::printResult("repair_" + workload.toStdString() + "_" + std::to_string(int(loss * 100))
                                               + "pct_" + knows + "_from_reference",
                                           outcome->referenceShare(), "ratio");
                }
            }
        }
    }
    return 0;
}
