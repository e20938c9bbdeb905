// The end-to-end mode: what a user of the session feels. Five workloads are drawn on the host's
// screen in turn, each frame with a stamp; the viewer, which behaves as the desktop window on a
// real network does (its view's width in its link profile, a Wi-Fi's arrival jitter in its
// reports), reads the stamps back from its decoded pictures. Per workload: the data rate the
// viewer received, the delay from drawing a stamp to the first decoded picture that shows it, the
// share of stamps shown, and the host's processor load; the host notes when it encoded and sent
// each frame, so the delay is split at both ends of the connection. A minute of typing at five
// characters a second follows, in which the host should build no new encoder: its adaptation holds
// still while the screen is typed in. The scroll by copying is played twice more: with other
// processes holding every core, and on a session of its own whose host holds the rate to a
// ceiling. Then the floor, what one picture costs with nothing else running, and where the time of
// the median delay went; then the raw pipeline, the same drawing taken, converted, encoded and
// decoded by the libraries called directly, which the session's delays are set against.
#include "bench/bench_report.h"
#include "bench/session/busy_cores.h"
#include "bench/session/screen_drawer.h"
#include "bench/session/session_floor.h"
#include "bench/session/raw_pipeline.h"
#include "bench/session/session_mode.h"
#include "bench/session/stamp_watch.h"
#include "bench/session/video_tap.h"
#include "viewer/client/video_player.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>

namespace ryn::bench {

namespace {

constexpr double playSeconds = 10;
constexpr double typingMinuteSeconds = 60;
constexpr double typingMinuteCharactersPerSecond = 5;
// Each compression session the host opens logs this.
const QString encoderOpened = QString::fromUtf8("bộ mã hoá: ");
// A workload is drawn this long before it is measured: the whole-screen change of its windows
// passes, and the viewer's playback clock settles on the new stream (it anchors on the first
// frame after the connection and sheds any surplus hold by 2 ms a frame).
constexpr double warmUpSeconds = 3;
// After the last frame, for the pictures still on their way.
constexpr int drainMs = 1000;
constexpr int floorFrames = 60;
// The ceiling of the capped play, as a relay holds a session.
constexpr qint64 cappedKbps = 6000;

// The machine's load average over the last minute: other work on it moves every figure.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine().split(' ').value(0).toDouble() : 0;
}

// A stamp's way from the screen to the picture, split where the two sides can see it: from the
// change to its capture; from the capture to the encoder's output (capture, conversion,
// encoding); from there until the host handed the frame to the connection (sealing and the send
// queue); from there to the viewer (the kernel, reading and opening); and on the viewer (playback
// delay and decoding). Medians in milliseconds.
struct Legs {
    double captureWait = 0;
    double toEncoded = 0;
    double send = 0;
    double receive = 0;
    double viewer = 0;
};

struct Figures {
    std::string name;
    int drawn = 0;
    int shown = 0;
    std::vector<double> delaysMs;
    double kiloBytesPerSecond = 0;
    double hostCpu = 0;
    // The host's peak resident memory so far, at the end of the play.
    double hostPeakMegabytes = 0;
    // The median spacing of the captures that reached the viewer.
    double intervalMs = 0;
    Legs legs;
    // Times the viewer's playback clock anchored afresh during the play.
    int reanchors = 0;
    // Compression sessions the host opened during the play.
    qint64 encoderOpens = 0;
    // Of the frames captured during the play: how many reached the viewer, and how many pictures
    // it decoded then; where stamps go missing, at the host or at the viewer.
    int arrived = 0;
    int decoded = 0;
    // The narrowest picture the viewer decoded during the play.
    int narrowestWidth = 0;
    double loadBefore = 0;

    double shownFraction() const { return drawn > 0 ? double(shown) / drawn : 0; }
    double p50() const { return percentile(delaysMs, 0.5); }
    double p99() const { return percentile(delaysMs, 0.99); }
};

class EndToEnd {
public:
    explicit EndToEnd(SessionRig& rig)
        : rig_(rig)
        , drawer_(rig.xvfb().displayName(), rig.setup().screen)
        , watch_(rig.setup().screen)
    {
        rig_.setPictureHandler([this](const DecodedPicture& picture, double at) { watch_.picture(picture, at); });
    }
    ~EndToEnd() { rig_.setPictureHandler(nullptr); }

    bool isReady() const { return drawer_.isOpen(); }
    ScreenDrawer& drawer() { return drawer_; }

    std::optional<Figures> play(std::unique_ptr<Workload> workload, double seconds = playSeconds)
    {
        Figures figures;
        figures.name = workload->name();
        figures.loadBefore = loadAverage();
        if (!drawer_.begin(std::move(workload)))
            return std::nullopt;
        if (!playFor(warmUpSeconds))
            return std::nullopt;
        const int reanchorsBefore = reanchors();
        const int decodedBefore = watch_.pictures();
        watch_.takeNarrowest();
        const double cpuBefore = rig_.host().cpuSeconds();
        const qint64 bytesBefore = rig_.tap().bytes();
        // A second later, so that no line of the warm-up's last second counts.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(1);
        const std::optional<std::vector<DrawnFrame>> drawn = playFor(seconds);
        if (!drawn)
            return std::nullopt;
        figures.hostCpu = (rig_.host().cpuSeconds() - cpuBefore) / seconds;
        figures.kiloBytesPerSecond = double(rig_.tap().bytes() - bytesBefore) / 1000 / seconds;
        figures.encoderOpens = rig_.host().logSince(start).filter(encoderOpened).size();
        figures.hostPeakMegabytes = rig_.host().peakResidentMegabytes();
        SessionRig::pause(drainMs);
        figures.reanchors = reanchors() - reanchorsBefore;
        figures.decoded = watch_.pictures() - decodedBefore;
        figures.narrowestWidth = watch_.takeNarrowest();
        measure(*drawn, figures);
        return figures;
    }

private:
    // Draws for that long while the viewer goes on; nothing when the drawer did not finish.
    std::optional<std::vector<DrawnFrame>> playFor(double seconds)
    {
        auto playing = drawer_.play(seconds);
        const auto done = [&] { return playing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        if (!SessionRig::waitFor(done, int(seconds * 1000) + 10000))
            return std::nullopt;
        return playing.get();
    }

    int reanchors() const { return rig_.client().videoPlayer()->playback().schedule().dongHoPhat.soLanDatLai; }

    void measure(const std::vector<DrawnFrame>& drawn, Figures& figures) const
    {
        const std::vector<FrameArrival> arrivals = rig_.tap().arrivals();
        std::unordered_map<qint64, SentFrame> sent;
        for (const SentFrame& frame : rig_.host().sentFrames())
            sent.emplace(frame.pts, frame);
        std::vector<double> captureWait, toEncoded, send, receive, viewer, spacing;
        if (!drawn.empty())
            figures.arrived = int(std::count_if(arrivals.begin(), arrivals.end(), [&](const FrameArrival& a) {
                return a.capturedAt >= drawn.front().drawnAt && a.capturedAt <= drawn.back().drawnAt;
            }));
        for (const DrawnFrame& frame : drawn) {
            ++figures.drawn;
            const std::optional<double> shown = watch_.firstShown(frame.stamp);
            if (!shown)
                continue;
            ++figures.shown;
            figures.delaysMs.push_back((*shown - frame.drawnAt) * 1000);
            // The first capture after the drawing brought the stamp; one caught between the
            // capture's clock reading and its grab gives a picture the next capture would have
            // brought, and falls out here.
            const auto carrier = std::find_if(arrivals.begin(), arrivals.end(),
                                              [&](const FrameArrival& a) { return a.capturedAt >= frame.drawnAt; });
            if (carrier == arrivals.end() || carrier->arrivedAt > *shown)
                continue;
            const auto out = sent.find(carrier->pts);
            if (out == sent.end())
                continue;
            captureWait.push_back((carrier->capturedAt - frame.drawnAt) * 1000);
            toEncoded.push_back((out->second.encodedAt - carrier->capturedAt) * 1000);
            send.push_back((out->second.sentAt - out->second.encodedAt) * 1000);
            receive.push_back((carrier->arrivedAt - out->second.sentAt) * 1000);
            viewer.push_back((*shown - carrier->arrivedAt) * 1000);
        }
        if (!drawn.empty()) {
            for (size_t i = 1; i < arrivals.size(); ++i)
                if (arrivals[i - 1].capturedAt >= drawn.front().drawnAt && arrivals[i].capturedAt <= drawn.back().drawnAt)
                    spacing.push_back((arrivals[i].capturedAt - arrivals[i - 1].capturedAt) * 1000);
        }
        figures.intervalMs = percentile(spacing, 0.5);
        figures.legs = {percentile(captureWait, 0.5), percentile(toEncoded, 0.5), percentile(send, 0.5),
                        percentile(receive, 0.5), percentile(viewer, 0.5)};
    }

    SessionRig& rig_;
    ScreenDrawer drawer_;
    StampWatch watch_;
};

void printTable(const std::deque<Figures>& all)
{
    std::printf("%-13s %8s %8s %8s %7s %8s %9s %8s %6s\n", "workload", "kB/s", "p50 ms", "p99 ms", "shown",
                "host cpu", "frame gap", "encoders", "load");
    for (const Figures& f : all)
        std::printf("%-13s %8.1f %8.1f %8.1f %7.3f %8.3f %9.1f %8lld %6.1f\n", f.name.c_str(), f.kiloBytesPerSecond,
                    f.p50(), f.p99(), f.shownFraction(), f.hostCpu, f.intervalMs,
                    static_cast<long long>(f.encoderOpens), f.loadBefore);
    std::fflush(stdout);
}

// Where a workload's median delay went, in the legs the viewer sees.
void printLegs(const Figures& f)
{
    std::printf("%s: p50 %.1f ms; medians: change to capture %.1f, capture to encoded %.1f, send %.1f, receive "
                "%.1f, arrival to picture %.1f; playback clock anchored afresh %d times; %d drawn, %d frames "
                "arrived, %d pictures decoded\n",
                f.name.c_str(), f.p50(), f.legs.captureWait, f.legs.toEncoded, f.legs.send, f.legs.receive,
                f.legs.viewer, f.reanchors, f.drawn, f.arrived, f.decoded);
}

// The legs of the workload the floor was measured on, split further with the floor's stage times:
// the encode is what remains of capture to encoded once the floor's capture and conversion are
// taken out (waiting for the encoder included), the playback delay what remains on the viewer.
void printStages(const Figures& f, const SessionFloor& floor)
{
    std::printf("%s by stage (ms): change to capture %.1f, capture %.1f, conversion %.1f, encode %.1f, send "
                "%.1f, receive %.1f, playback delay %.1f, decode %.1f\n",
                f.name.c_str(), f.legs.captureWait, floor.captureMs, floor.conversionMs,
                f.legs.toEncoded - floor.captureMs - floor.conversionMs, f.legs.send, f.legs.receive,
                f.legs.viewer - floor.decodeMs, floor.decodeMs);
}

const Figures* named(const std::deque<Figures>& all, const char* name)
{
    const auto found = std::find_if(all.begin(), all.end(), [name](const Figures& f) { return f.name == name; });
    return found == all.end() ? nullptr : &*found;
}

// The scroll by copying on a session of its own whose host holds the rate to `cappedKbps`.
std::optional<Figures> cappedPlay(const RigSetup& setup)
{
    RigSetup capped = setup;
    capped.hostArguments << QStringLiteral("--ceiling-kbps") << QString::number(cappedKbps);
    SessionRig rig(QCoreApplication::applicationFilePath(), capped);
    if (!rig.start())
        return std::nullopt;
    EndToEnd run(rig);
    std::optional<Figures> figures = run.isReady() ? run.play(copyScrollWorkload()) : std::nullopt;
    if (figures)
        figures->name = "capped";
    return figures;
}

} // namespace

int runEndToEnd(SessionRig& rig)
{
    EndToEnd run(rig);
    if (!run.isReady()) {
        std::fprintf(stderr, "e2e: cannot draw on the host's display\n");
        return 1;
    }
    // Figures are looked at by name while later ones come.
    std::deque<Figures> all;
    using MakeWorkload = std::unique_ptr<Workload> (*)();
    const MakeWorkload lineByLine = [] { return copyScrollWorkload(); };
    const MakeWorkload typed = [] { return typingWorkload(); };
    for (MakeWorkload make : {scrollWorkload, lineByLine, videoWorkload, typed, idleWorkload}) {
        std::optional<Figures> figures = run.play(make());
        if (!figures) {
            std::fprintf(stderr, "e2e: a workload could not be played\n");
            return 1;
        }
        all.push_back(std::move(*figures));
    }
    std::optional<Figures> minute = run.play(typingWorkload(typingMinuteCharactersPerSecond), typingMinuteSeconds);
    if (!minute) {
        std::fprintf(stderr, "e2e: the minute of typing could not be played\n");
        return 1;
    }
    minute->name = "typing_minute";
    all.push_back(std::move(*minute));
    {
        const BusyCores busy;
        std::printf("busy: %d processes spinning\n", busy.running());
        std::optional<Figures> figures = run.play(copyScrollWorkload());
        if (!figures) {
            std::fprintf(stderr, "e2e: the scroll could not be played on a busy machine\n");
            return 1;
        }
        figures->name = "busy";
        all.push_back(std::move(*figures));
    }
    printTable(all);
    const Figures& scroll = *named(all, "scroll");
    const Figures& copyScroll = *named(all, "copyscroll");
    const Figures& video = *named(all, "video");
    const Figures& typing = *named(all, "typing");
    const Figures& idle = *named(all, "idle");
    const Figures& typingMinute = *named(all, "typing_minute");

    // The floor is measured alone: the host goes first.
    rig.host().kill();
    if (!run.drawer().begin(scrollWorkload()))
        return 1;
    const auto floor = SessionFloor::measure(run.drawer(), qint64(scroll.kiloBytesPerSecond * 8000), floorFrames);
    if (!floor) {
        std::fprintf(stderr, "e2e: the floor could not be measured\n");
        return 1;
    }

    const double rawScroll = percentile(
        rawPipelineDelays(run.drawer(), rig.xvfb().displayName(), qint64(scroll.kiloBytesPerSecond * 8000), floorFrames),
        0.5);
    if (!run.drawer().begin(copyScrollWorkload()))
        return 1;
    const double rawCopyScroll = percentile(rawPipelineDelays(run.drawer(), rig.xvfb().displayName(),
                                                              qint64(copyScroll.kiloBytesPerSecond * 8000), floorFrames),
                                            0.5);
    if (!run.drawer().begin(typingWorkload()))
        return 1;
    const double rawTyping = percentile(
        rawPipelineDelays(run.drawer(), rig.xvfb().displayName(), qint64(scroll.kiloBytesPerSecond * 8000), floorFrames),
        0.5);
    if (rawScroll <= 0 || rawCopyScroll <= 0 || rawTyping <= 0) {
        std::fprintf(stderr, "e2e: the raw pipeline could not be measured\n");
        return 1;
    }
    // Last: its display replaces the first one's as this process's.
    if (std::optional<Figures> figures = cappedPlay(rig.setup()))
        all.push_back(std::move(*figures));
    else {
        std::fprintf(stderr, "e2e: the capped session could not be played\n");
        return 1;
    }
    const Figures& busy = *named(all, "busy");
    const Figures& capped = *named(all, "capped");

    printTable({capped});
    std::printf("floor: %.1f ms = capture %.1f + conversion %.1f + encode %.1f + decode %.1f\n", floor->totalMs(),
                floor->captureMs, floor->conversionMs, floor->encodeMs,
                floor->decodeMs);
    for (const Figures& f : all)
        if (f.shown > 0)
            printLegs(f);
    printStages(scroll, *floor);
    std::printf("raw pipeline (XShmGetImage, libswscale, libx264 ultrafast, libavcodec) p50: scroll %.1f ms, scroll "
                "by copy %.1f ms, typing %.1f ms\n",
                rawScroll, rawCopyScroll, rawTyping);

    printResult("e2e_floor_ms", floor->totalMs(), "ms");
    for (const Figures& f : all) {
        if (f.name == "idle" || f.name == "typing_minute")
            continue;
        printResult("e2e_" + f.name + "_p50_ms", f.p50(), "ms");
        printResult("e2e_" + f.name + "_p99_ms", f.p99(), "ms");
    }
    printResult("e2e_scroll_p50_vs_floor", scroll.p50() / floor->totalMs(), "ratio");
    printResult("e2e_raw_scroll_p50_ms", rawScroll, "ms");
    printResult("e2e_raw_typing_p50_ms", rawTyping, "ms");
    printResult("e2e_raw_copyscroll_p50_ms", rawCopyScroll, "ms");
    printResult("e2e_scroll_p50_vs_raw_pipeline", scroll.p50() / rawScroll, "ratio");
    printResult("e2e_copyscroll_p50_vs_raw_pipeline", copyScroll.p50() / rawCopyScroll, "ratio");
    printResult("e2e_typing_p50_vs_raw_pipeline", typing.p50() / rawTyping, "ratio");
    printResult("e2e_scroll_shown", scroll.shownFraction(), "ratio");
    printResult("e2e_copyscroll_shown", copyScroll.shownFraction(), "ratio");
    printResult("e2e_busy_scroll_shown", busy.shownFraction(), "ratio");
    printResult("e2e_capped_scroll_shown", capped.shownFraction(), "ratio");
    printResult("e2e_video_shown", video.shownFraction(), "ratio");
    printResult("e2e_copyscroll_narrowest_px", copyScroll.narrowestWidth, "px");
    printResult("e2e_capped_narrowest_px", capped.narrowestWidth, "px");
    printResult("e2e_scroll_kbps", scroll.kiloBytesPerSecond, "kB/s");
    printResult("e2e_copyscroll_kbps", copyScroll.kiloBytesPerSecond, "kB/s");
    printResult("e2e_capped_scroll_kbps", capped.kiloBytesPerSecond, "kB/s");
    printResult("e2e_video_kbps", video.kiloBytesPerSecond, "kB/s");
    printResult("e2e_typing_kbps", typing.kiloBytesPerSecond, "kB/s");
    printResult("e2e_typing_minute_kbps", typingMinute.kiloBytesPerSecond, "kB/s");
    printResult("e2e_typing_encoder_rebuilds", double(typingMinute.encoderOpens), "count");
    printResult("e2e_idle_host_cpu", idle.hostCpu, "ratio");
    printResult("e2e_typing_host_cpu", typing.hostCpu, "ratio");
    printResult("e2e_host_rss_mb", video.hostPeakMegabytes, "MB");
    return 0;
}

} // namespace ryn::bench
