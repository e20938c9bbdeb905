#pragma once

#include "platform/x11/test_window.h"

#include <QSize>

#include <functional>
#include <optional>

namespace ryn {

// A workload for tests and benchmarks: a window that scrolls a page of text-like lines up by a
// few pixels per step, as a reader scrolling a document does, with the step's number drawn along
// its top edge in 16 black or white cells that `numberIn` reads back from a picture of it at any
// scale. Steps run on the thread that owns the display connection.
class ScrollingPage {
public:
    static constexpr int numberCells = 16;
    // The cells fill this share of the page's height.
    static constexpr int bandDivisor = 20;

    // A window covering `area`, shown at once; `isShown` says whether it came up.
    ScrollingPage(XDisplay& display, QRect area, int pixelsPerStep = 8);
    ~ScrollingPage();

    ScrollingPage(const ScrollingPage&) = delete;
    ScrollingPage& operator=(const ScrollingPage&) = delete;

    bool isShown() const { return shown_; }
    // Scrolls once, draws the new lines and the number (0..65535), and waits until the server
    // has done it.
    void step(int number);

    // The number in a picture of the page that is `size` large, read through its brightness at a
    // pixel (0..255); nothing when it does not fit.
    static std::optional<int> numberIn(QSize size, const std::function<int(int x, int y)>& brightnessAt);

private:
    void drawLines(int top, int height);

    XDisplay& display_;
    TestWindow window_;
    const QSize size_;
    const int pixelsPerStep_;
    void* gc_ = nullptr;
    // Rows of the page drawn so far, from its top.
    int pageRow_ = 0;
    bool shown_ = false;
};

} // namespace ryn
