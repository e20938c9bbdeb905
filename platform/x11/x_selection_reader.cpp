#include "platform/x11/x_selection_reader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace ryn {

XSelectionReader::XSelectionReader(XDisplay& display, XWindow window, XEvents::Handler other, Timing timing)
    : display_(display)
    , window_(window)
    , other_(std::move(other))
    , timing_(timing)
{
}

QDeadlineTimer XSelectionReader::nextDeadline(QDeadlineTimer whole) const
{
    return std::min(whole, QDeadlineTimer(timing_.reply));
}

std::optional<QByteArray> XSelectionReader::read(XAtom selection, XAtom target, qsizetype maxBytes)
{
    const QDeadlineTimer whole(timing_.transfer);
    const XAtom property = display_.atom("RYN_SELECTION");
    XDeleteProperty(display_.raw(), window_, property);
    // A real time stamp, which the answer repeats, tells this read's answer from a late one to an
    // earlier read that gave up.
    const unsigned long asked = XEvents::serverTime(display_, window_, other_, nextDeadline(whole));
    XConvertSelection(display_.raw(), selection, target, property, window_, asked);
    const auto answered = [&](const XEvent& event) {
        return event.type == SelectionNotify && event.xselection.requestor == window_
            && event.xselection.selection == selection && event.xselection.time == asked;
    };
    XEvent event {};
    if (!XEvents::waitFor(display_, answered, other_, nextDeadline(whole), event) || event.xselection.property == None)
        return std::nullopt;
    // The answer is in the property the owner names; well-behaved owners use ours.
    if (event.xselection.property != property)
        return std::nullopt;
    const std::optional<Piece> first = take(property, maxBytes);
    if (!first)
        return std::nullopt;
    if (first->type == display_.atom("INCR"))
        return readIncrements(property, target, maxBytes, whole);
    if (first->type != target || first->format != 8)
        return std::nullopt;
    return first->bytes;
}

std::optional<QByteArray> XSelectionReader::readIncrements(XAtom property, XAtom target, qsizetype maxBytes,
                                                           QDeadlineTimer whole)
{
    // Taking the INCR property deleted it, which asked for the first piece.
    const auto written = [&](const XEvent& event) {
        return event.type == PropertyNotify && event.xproperty.window == window_ && event.xproperty.atom == property
            && event.xproperty.state == PropertyNewValue;
    };
    QByteArray contents;
    for (;;) {
        XEvent event {};
        if (!XEvents::waitFor(display_, written, other_, nextDeadline(whole), event))
            return std::nullopt;
        const std::optional<Piece> piece = take(property, maxBytes - contents.size());
        if (!piece)
            return std::nullopt;
        if (piece->type == 0)
            continue; // a notice of a value already taken
        if (piece->type != target || piece->format != 8)
            return std::nullopt;
        if (piece->bytes.isEmpty())
            return contents;
        contents += piece->bytes;
    }
}

// Reads the property and deletes it. Nothing when it holds more than `maxBytes` or the read
// fails; a Piece of type 0 when it is absent.
std::optional<XSelectionReader::Piece> XSelectionReader::take(XAtom property, qsizetype maxBytes)
{
    if (maxBytes < 0)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Lengths are counted in 32-bit units; one more than the limit tells "too large" apart.
    const long units = static_cast<long>(maxBytes / 4 + 1);
    const int status = XGetWindowProperty(display_.raw(), window_, property, 0, units, True, AnyPropertyType, &type,
                                          &format, &count, &after, &data);
    if (status != Success)
        return std::nullopt;
    Piece piece;
    piece.type = type;
    piece.format = format;
    if (data && format == 8)
        piece.bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
    if (data)
        XFree(data);
    if (after > 0 || piece.bytes.size() > maxBytes) {
        XDeleteProperty(display_.raw(), window_, property);
        return std::nullopt;
    }
    return piece;
}

} // namespace ryn
