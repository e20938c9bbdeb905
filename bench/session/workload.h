#pragma once

#include "platform/x11/x_display.h"

#include <QSize>

#include <memory>

namespace ryn::bench {

// What a user does on the host's screen while a session runs, frame by frame. Its windows are
// made on the drawer's connection and live as long as the workload.
class Workload {
public:
    virtual ~Workload() = default;

    virtual const char* name() const = 0;
    // Frames drawn a second; 0 draws the first only.
    virtual double framesPerSecond() const = 0;
    // Makes and shows its windows; false when it could not.
    virtual bool prepare(XDisplay& display, QSize screen) = 0;
    // Draws the content of frame `index` (0 first); the drawer waits for the X server afterwards.
    virtual void draw(int index) = 0;
};

// A page of text scrolling by three lines, 30 times a second.
std::unique_ptr<Workload> scrollWorkload();
// A full-screen window scrolling by copying itself, a line at a time 30 times a second unless told.
std::unique_ptr<Workload> copyScrollWorkload(int linesPerStep = 1, double stepsPerSecond = 30);
// A picture over the whole screen that moves 30 times a second, so every pixel changes each time.
std::unique_ptr<Workload> videoWorkload();
// Characters appearing in a text area, ten a second unless told.
std::unique_ptr<Workload> typingWorkload(double charactersPerSecond = 10);
// A page on which nothing changes.
std::unique_ptr<Workload> idleWorkload();

} // namespace ryn::bench
