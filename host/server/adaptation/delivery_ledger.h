#pragma once

#include <QMutex>
#include <QtGlobal>

#include <deque>
#include <optional>

namespace ryn {

// The running count of the video bytes handed to the viewers, and the count as it stood after each
// recent frame, by the frame's time stamp. A viewer's report names the newest frame it received;
// the count through that frame is what the path has delivered by then, so two reports apart tell
// the rate the path really carries, whatever was sent. Any thread.
class DeliveryLedger {
public:
    // Frames whose counts are kept: 10 s of pictures at 60 frames a second, longer than any report
    // is late.
    static constexpr size_t keptFrames = 600;

    // A frame of `bytes`, stamped `pts` (microseconds), was handed to the viewers.
    void forwarded(qint64 pts, qint64 bytes);
    // The bytes handed over so far.
    qint64 total() const;
    // The bytes handed over up to and with the newest frame stamped no later than `pts`; nothing
    // when no such frame is kept.
    std::optional<qint64> through(qint64 pts) const;

private:
    struct Entry {
        qint64 pts = 0;
        qint64 total = 0;
    };

    mutable QMutex lock_;
    qint64 total_ = 0;
    std::deque<Entry> entries_;
};

} // namespace ryn
