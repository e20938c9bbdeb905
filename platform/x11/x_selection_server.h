#pragma once

#include "platform/x11/x_display.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <chrono>
#include <vector>

union _XEvent;

namespace ryn {

// Serves a text selection that our window owns to other clients, as an ICCCM owner: the targets
// TARGETS and TIMESTAMP, and the text as UTF8_STRING or "text/plain;charset=utf-8". A text too
// large for one request goes in INCR pieces, each written when the requestor deletes the one
// before; a requestor that stops deleting is given up after `stepTimeout`.
class XSelectionServer {
public:
    XSelectionServer(XDisplay& display, XWindow window, XAtom selection, std::chrono::milliseconds stepTimeout);
    ~XSelectionServer();

    XSelectionServer(const XSelectionServer&) = delete;
    XSelectionServer& operator=(const XSelectionServer&) = delete;

    // Takes the selection with this UTF-8 text from server time `time` on; false when the server
    // did not make us its owner.
    bool own(const QByteArray& text, unsigned long time);
    bool owns() const { return owned_; }
    const QByteArray& text() const { return text_; }

    // Takes the events that belong to serving (requests, the loss of the selection, deletes by
    // INCR requestors); false for every other event.
    bool handle(_XEvent& event);

    bool hasTransfers() const { return !transfers_.empty(); }
    // Gives up transfers whose requestor has not taken its last piece in time.
    void expire();

private:
    struct Transfer {
        XWindow requestor;
        XAtom property;
        XAtom type;
        QByteArray text;
        qsizetype sent = 0;
        QDeadlineTimer deadline;
    };

    void answer(const _XEvent& request);
    bool convert(XWindow requestor, XAtom property, XAtom target);
    void startTransfer(XWindow requestor, XAtom property, XAtom type);
    void sendNextPiece(std::vector<Transfer>::iterator transfer);
    void endTransfer(std::vector<Transfer>::iterator transfer);
    bool isTextTarget(XAtom target);

    XDisplay& display_;
    XWindow window_;
    XAtom selection_;
    std::chrono::milliseconds stepTimeout_;
    qsizetype pieceSize_;
    bool owned_ = false;
    unsigned long ownedSince_ = 0;
    QByteArray text_;
    std::vector<Transfer> transfers_;
};

} // namespace ryn
