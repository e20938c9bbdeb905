#pragma once

#include "platform/x11/x_display.h"
#include "platform/x11/x_events.h"

#include <QByteArray>

#include <chrono>
#include <optional>

namespace ryn {

// Asks the owner of a selection for its contents in one target, as an ICCCM requestor: the owner
// answers in a property of our window, whole or, when large, in INCR pieces that it writes each
// time we delete the last one. Every wait is bounded, and events that are not the answer go on
// to `other` meanwhile, so the connection keeps serving while it waits.
class XSelectionReader {
public:
    struct Timing {
        // For the owner's answer, and for each further piece.
        std::chrono::milliseconds reply {1000};
        // For the whole read.
        std::chrono::milliseconds transfer {5000};
    };

    // `window` is ours and selects property changes.
    XSelectionReader(XDisplay& display, XWindow window, XEvents::Handler other, Timing timing);

    // Nothing when the selection has no owner, the owner refuses or does not answer in time, the
    // answer is of another type, or it holds more than `maxBytes`.
    std::optional<QByteArray> read(XAtom selection, XAtom target, qsizetype maxBytes);

private:
    struct Piece {
        XAtom type = 0; // 0: the property is absent
        int format = 0;
        QByteArray bytes;
    };

    std::optional<Piece> take(XAtom property, qsizetype maxBytes);
    std::optional<QByteArray> readIncrements(XAtom property, XAtom target, qsizetype maxBytes,
                                             QDeadlineTimer whole);
    QDeadlineTimer nextDeadline(QDeadlineTimer whole) const;

    XDisplay& display_;
    XWindow window_;
    XEvents::Handler other_;
    Timing timing_;
};

} // namespace ryn
