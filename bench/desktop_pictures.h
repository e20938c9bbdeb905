#pragma once

#include "platform/codec/picture.h"

#include <QList>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ryn::bench {

// What a desktop shows frame by frame under one kind of use, as full-range NV12 pictures, for
// measuring encoders without a screen: the same pictures in every run.
class DesktopPictures {
public:
    virtual ~DesktopPictures() = default;

    virtual std::string name() const = 0;
    // Pictures a second: a new one comes only when the screen changes.
    virtual int framesPerSecond() const = 0;
    // Picture `index` (0 first), kept alive by its storage.
    virtual Picture picture(int index) = 0;
    // Where picture `index` differs from the one before, as the capture tells the encoder; absent
    // where the change is not known or is everywhere.
    virtual std::optional<QList<QRect>> changedAreas(int index) const = 0;
};

// A page of text scrolling by three lines 30 times a second.
std::unique_ptr<DesktopPictures> scrollingPage(int width, int height, int frames);
// One character typed on a still page of text, 10 times a second.
std::unique_ptr<DesktopPictures> typingOnPage(int width, int height);
// A detailed picture that moves 30 times a second, so that every pixel changes each time.
std::unique_ptr<DesktopPictures> movingPicture(int width, int height);

} // namespace ryn::bench
