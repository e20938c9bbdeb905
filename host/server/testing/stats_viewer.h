#pragma once

#include "base/big_endian.h"
#include "base/media_time.h"
#include "base/serial_queue.h"
#include "host/server/testing/picture_reader.h"
#include "host/server/testing/test_viewer.h"
#include "platform/codec/nal_units.h"
#include "protocol/session/client_stats_report.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ryn::test {

// A viewer that watches, for the server's tests and benchmarks: on a queue of its own (which a
// test may first move into a network namespace) it decodes the pictures the host sends, measures
// the round trip with pings and reports its figures in `clientStats` twice a second, as a viewer
// does. What it saw is read from any thread.
class StatsViewer {
public:
    struct Seen {
        QList<QByteArray> hellos;
        int pictures = 0;
        // The size of every key picture decoded, in order.
        QList<QSize> keyPictures;
        QSize lastSize;
        qint64 videoBytes = 0;
        // The largest key frame received, in bytes.
        qint64 largestKeyFrame = 0;
        double rttMs = 0;
    };
    using PictureHandler = std::function<void(const DecodedPicture&)>;

    // Connects to host:port; `prepare` runs first on the viewer's queue, and when it answers false
    // nothing connects.
    StatsViewer(const QString& host, quint16 port, const std::function<bool()>& prepare = {})
    {
        queue_.sync([&] {
            if (prepare && !prepare())
                return;
            viewer_ = std::make_unique<TestViewer>(net::SessionConnection::connectTo(host, port, queue_.thread()));
            pictures_ = std::make_unique<PictureReader>(viewer_->frames);
            viewer_->frames->setObserver([this](const FrameCollector::Received& frame) { observe(frame); });
        });
    }
    ~StatsViewer()
    {
        queue_.sync([this] {
            delete timer_;
            pictures_.reset();
            viewer_.reset();
        });
    }

    StatsViewer(const StatsViewer&) = delete;
    StatsViewer& operator=(const StatsViewer&) = delete;

    bool isConnected() const { return viewer_ != nullptr; }
    TestViewer& viewer() { return *viewer_; }

    bool prove(const QString& passcode, const QString& machineID) { return viewer_->prove(passcode, machineID); }

    // Sends a sealed message from the viewer's queue, where its reports are sealed too.
    void send(StreamMessage::Type type, const QByteArray& payload)
    {
        queue_.sync([&] { viewer_->sendSealed(type, payload); });
    }
    void sendLinkProfile(const QJsonObject& profile) { send(StreamMessage::linkProfile, QJsonDocument(profile).toJson()); }

    // A ping and a report every `every`, as a viewer's tick.
    void startReporting(std::chrono::milliseconds every = std::chrono::milliseconds(500))
    {
        queue_.sync([this, every] {
            windowStart_ = mediaTime();
            timer_ = new QTimer;
            QObject::connect(timer_, &QTimer::timeout, [this] { tick(); });
            timer_->start(every);
        });
    }

    // Frames that the path lost on the way (a direct pipe's report). Any thread.
    void addLost(int frames) { lost_ += frames; }

    // Reports this jitter instead of the one measured, as a viewer on a real network would. Before
    // reporting starts.
    void reportJitter(double ms) { reportedJitterMs_ = ms; }
    // Reports the window's counts beside its loss, as the desktop viewer and the browser do; without
    // them the report has the five keys alone. Before reporting starts.
    void reportCounts(bool on) { reportsCounts_ = on; }

    // Runs on the viewer's queue for every picture decoded.
    void setOnPicture(PictureHandler handler)
    {
        queue_.sync([&] { onPicture_ = std::move(handler); });
    }

    Seen seen() const
    {
        QMutexLocker lock(&lock_);
        return seen_;
    }

private:
    static quint64 uptimeNanoseconds() { return quint64(mediaTimeMicroseconds()) * 1000; }

    void observe(const FrameCollector::Received& frame)
    {
        switch (frame.type) {
        case StreamMessage::hello: {
            QMutexLocker lock(&lock_);
            seen_.hellos.append(frame.payload);
            break;
        }
        case StreamMessage::pong:
            if (const auto sent = BigEndianReader(frame.payload).u64()) {
                QMutexLocker lock(&lock_);
                seen_.rttMs = double(uptimeNanoseconds() - *sent) / 1e6;
            }
            break;
        case StreamMessage::frame:
            decode(frame.payload);
            break;
        default:
            break;
        }
    }

    void decode(const QByteArray& payload)
    {
        const auto pts = BigEndianReader(payload).u64();
        if (!pts)
            return;
        noteArrival(*pts);
        {
            QMutexLocker lock(&lock_);
            seen_.videoBytes += payload.size();
            if (isKeyFrame(payload.sliced(8)))
                seen_.largestKeyFrame = std::max(seen_.largestKeyFrame, payload.size());
        }
        pictures_->read([this](const DecodedPicture& picture) {
            {
                QMutexLocker lock(&lock_);
                ++seen_.pictures;
                seen_.lastSize = QSize(picture.width, picture.height);
                if (picture.keyFrame)
                    seen_.keyPictures.append(seen_.lastSize);
            }
            if (onPicture_)
                onPicture_(picture);
        });
    }

    // An H.264 access unit that holds an IDR slice.
    static bool isKeyFrame(QByteArrayView accessUnit)
    {
        bool key = false;
        NalUnits::forEachStartCoded(accessUnit, [&key](QByteArrayView nal) {
            key = key || NalUnits::type(nal, VideoCodec::h264) == idrSlice;
        });
        return key;
    }
    static constexpr int idrSlice = 5;

    // The arrival jitter, smoothed over 16 frames, and the counts of the report window.
    void noteArrival(quint64 pts)
    {
        const double now = mediaTime();
        if (newestPts_ && pts > *newestPts_) {
            const double transit = (now - lastArrival_) - double(pts - *newestPts_) / 1e6;
            jitterMs_ += (std::abs(transit) * 1000 - jitterMs_) / 16;
        }
        if (!newestPts_ || pts > *newestPts_) {
            newestPts_ = pts;
            lastArrival_ = now;
        }
        ++framesInWindow_;
    }

    void tick()
    {
        QByteArray ping;
        BigEndianWriter(ping).u64(uptimeNanoseconds());
        viewer_->sendSealed(StreamMessage::ping, ping);

        const double now = mediaTime();
        const int lost = lost_.exchange(0);
        const int framesInWindow = std::exchange(framesInWindow_, 0);
        const int total = framesInWindow + lost;
        const double rtt = seen().rttMs;
        const double fps = framesInWindow / std::max(now - windowStart_, 0.05);
        windowStart_ = now;
        if (total == 0 && rtt <= 0)
            return;
        ClientStatsReport report;
        report.rtt = rtt;
        report.jitter = reportedJitterMs_.value_or(jitterMs_);
        report.loss = total > 0 ? double(lost) / total : 0.0;
        report.fps = fps;
        report.pts = newestPts_.value_or(0);
        if (reportsCounts_) {
            report.nhan = framesInWindow;
            report.mat = lost;
        }
        viewer_->sendSealed(ClientStatsReport::type, report.encode());
    }

    // The viewer's queue; everything below it is used there only, but for the lock's part.
    SerialQueue queue_{QStringLiteral("test.viewer")};
    std::unique_ptr<TestViewer> viewer_;
    std::unique_ptr<PictureReader> pictures_;
    QTimer* timer_ = nullptr;
    PictureHandler onPicture_;
    std::optional<quint64> newestPts_;
    double lastArrival_ = 0;
    double jitterMs_ = 0;
    int framesInWindow_ = 0;
    double windowStart_ = 0;
    std::atomic<int> lost_ = 0;
    std::optional<double> reportedJitterMs_;
    bool reportsCounts_ = false;

    mutable QMutex lock_;
    Seen seen_;
};

} // namespace ryn::test
