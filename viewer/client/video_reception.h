#pragma once

#include "platform/codec/video_format.h"
#include "viewer/client/arrival_jitter.h"
#include "viewer/client/video_sample.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ryn {

// What the viewer makes of the host's `parameters` and `frame` messages: the parameter sets and
// the format built from them, each frame as a sample for the display layer, the newest frame time
// and the arrival jitter. Every failure drops only the message in hand, silently. Used on the
// client's receive queue only.
class VideoReception {
public:
    // Stores the parameter sets the payload carries (start-code separated) and builds the format
    // from them; true when the format changed. A message may carry one set only: the other is
    // kept from before. A VPS makes it HEVC; without one the sets are tried as H.264, and a
    // format that cannot be built leaves the previous one in place.
    bool handleParameters(QByteArrayView payload);

    // The payload's access unit as a sample of the current format, arrived at `now`; nothing
    // when the payload is shorter than 9 bytes, no format exists yet, or it holds no NAL unit.
    std::optional<VideoSample> handleFrame(QByteArrayView payload, double now);

    // Forgets the parameter sets and the format: a new session waits for its own.
    void clear();

    const std::optional<QByteArray>& sps() const { return sps_; }
    const std::optional<QByteArray>& pps() const { return pps_; }
    const std::optional<VideoFormat>& formatDescription() const { return formatDescription_; }
    // The host's time of the newest frame, microseconds.
    quint64 ptsMoiNhat() const { return ptsMoiNhat_; }
    const ArrivalJitter& jitter() const { return jitter_; }

private:
    std::optional<VideoFormat> buildFormat(const QByteArray& vps) const;

    std::optional<QByteArray> sps_;
    std::optional<QByteArray> pps_;
    std::optional<VideoFormat> formatDescription_;
    quint64 ptsMoiNhat_ = 0;
    ArrivalJitter jitter_;
};

} // namespace ryn
