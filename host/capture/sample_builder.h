#pragma once

#include "host/capture/picture_pool.h"
#include "host/capture/screen_sample.h"
#include "platform/codec/picture_scaler.h"
#include "platform/x11/x_screen_grabber.h"

#include <optional>

namespace ryn {

// Turns the X screen's pictures into samples for the frame path: scaled and converted into pooled
// pictures of the output size, with the changed areas scaled alike. A picture that did not change
// is sent again as a copy, so the frame path may always change what it gets. Used on the capture
// queue only.
class SampleBuilder {
public:
    // Nothing when the grab holds no pixels or they cannot be converted.
    std::optional<ScreenSample> build(const XScreenGrabber::Grab& grab, QSize output, qint64 pts);
    // The next sample converts afresh (the output changed).
    void forget() { previous_.reset(); }

private:
    PictureScaler scaler_;
    PicturePool pool_;
    std::optional<PicturePool::Writable> previous_;
};

} // namespace ryn
