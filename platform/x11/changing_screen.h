#pragma once

#include "platform/x11/x_display.h"

#include <QTimer>

namespace ryn {

// The whole screen repainted every few milliseconds, far faster than any capture rate, while
// this lives. Main thread.
class ChangingScreen {
public:
    explicit ChangingScreen(XDisplay& display);

    ChangingScreen(const ChangingScreen&) = delete;
    ChangingScreen& operator=(const ChangingScreen&) = delete;

private:
    XDisplay& display_;
    QTimer timer_;
    quint64 count_ = 0;
};

} // namespace ryn
