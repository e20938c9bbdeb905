/*
 * Serves the text selection our window owns to other clients. `own` records the text and the
 * server time it was taken at; `handle` sends each selection request through `answer` and
 * `convert`, which write the reply into the requestor's property and then send a SelectionNotify.
 * A text longer than `pieceSize_` goes out INCR: `startTransfer` writes the INCR notice, and each
 * time the requestor deletes the property, `sendNextPiece` writes the next piece. `transfers_`
 * holds the open transfers; `endTransfer` stops listening to a requestor only when no other
 * transfer uses its window, and `expire` drops transfers that have stalled.
 */
#include "platform/x11/x_selection_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>

namespace ryn {

namespace {

// Large enough to need few round trips, small enough for any server's request limit.
constexpr qsizetype largestPiece = 65536;
// Room kept for the ChangeProperty request's own fields. The server's limit, counted in 4-byte
// units, is turned into bytes and this is taken off it.
constexpr qsizetype requestHeaderBytes = 64;

// X time stamps wrap after 49 days: a request is at or after `since` when the difference,
// read as a signed 32-bit count, is not negative.
bool notBefore(unsigned long time, unsigned long since)
{
    // For example, with since 0xfffffff0 and a time of 0x10 after the wrap, the difference is 32,
    // so the request counts as coming after.
    return static_cast<qint32>(static_cast<quint32>(time) - static_cast<quint32>(since)) >= 0;
}

} // namespace

// With a limit of 65535 units, 65535 * 4 - 64 = 262076 bytes, so pieces are the 65536 of
// largestPiece.
XSelectionServer::XSelectionServer(XDisplay& display, XWindow window, XAtom selection,
                                   std::chrono::milliseconds stepTimeout)
    : display_(display)
    , window_(window)
    , selection_(selection)
    , stepTimeout_(stepTimeout)
    , pieceSize_(std::min<qsizetype>(largestPiece, XMaxRequestSize(display.raw()) * 4 - requestHeaderBytes))
{
}

XSelectionServer::~XSelectionServer()
{
    // `endTransfer` erases the transfer it ends, so the loop always takes the first one left.
    while (!transfers_.empty())
        endTransfer(transfers_.begin());
}

bool XSelectionServer::own(const QByteArray& text, unsigned long time)
{
    XSetSelectionOwner(display_.raw(), selection_, window_, time);
    // The server ignores a take whose time is older than the selection's last change, so the owner
    // is read back to find out.
    owned_ = XGetSelectionOwner(display_.raw(), selection_) == window_;
    text_ = owned_ ? text : QByteArray();
    ownedSince_ = time;
    return owned_;
}

bool XSelectionServer::handle(XEvent& event)
{
    if (event.type == SelectionRequest && event.xselectionrequest.owner == window_) {
        answer(event);
        return true;
    }
    if (event.type == SelectionClear && event.xselectionclear.window == window_
        && event.xselectionclear.selection == selection_) {
        owned_ = false;
        text_.clear();
        return true;
    }
    if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
        const auto transfer = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
            return t.requestor == event.xproperty.window && t.property == event.xproperty.atom;
        });
        if (transfer == transfers_.end())
            return false;
        sendNextPiece(transfer);
        return true;
    }
    return false;
}

void XSelectionServer::answer(const XEvent& event)
{
    const XSelectionRequestEvent& request = event.xselectionrequest;
    // Requestors of the obsolete kind name no property: the target's name serves as one.
    const XAtom property = request.property != None ? request.property : request.target;
    // A request with a time from before we took the selection is refused. CurrentTime is accepted
    // as it stands.
    const bool served = owned_ && request.selection == selection_
        && (request.time == CurrentTime || notBefore(request.time, ownedSince_))
        && convert(request.requestor, property, request.target);
    XEvent reply {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display_.raw();
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    // None tells the requestor that we refused.
    reply.xselection.property = served ? property : None;
    reply.xselection.time = request.time;
    XErrorTrap trap(display_);
    XSendEvent(display_.raw(), request.requestor, False, NoEventMask, &reply);
}

bool XSelectionServer::convert(XWindow requestor, XAtom property, XAtom target)
{
    Display* raw = display_.raw();
    XErrorTrap trap(display_);
    if (target == display_.atom("TARGETS")) {
        const std::array<Atom, 4> targets {display_.atom("TARGETS"), display_.atom("TIMESTAMP"),
                                           display_.atom("UTF8_STRING"), display_.atom("text/plain;charset=utf-8")};
        // Format-32 data goes to Xlib as an array of longs, and Atom has the same size.
        XChangeProperty(raw, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
    } else if (target == display_.atom("TIMESTAMP")) {
        // The stamp is widened to long for the same reason.
        const long since = static_cast<long>(ownedSince_);
        XChangeProperty(raw, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&since), 1);
    } else if (!isTextTarget(target)) {
        return false;
    } else if (text_.size() > pieceSize_) {
        startTransfer(requestor, property, target);
        if (!trap.failed())
            return true;
        endTransfer(transfers_.end() - 1);
        return false;
    } else {
        XChangeProperty(raw, requestor, property, target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.constData()), static_cast<int>(text_.size()));
    }
    return !trap.failed();
}

bool XSelectionServer::isTextTarget(XAtom target)
{
    return target == display_.atom("UTF8_STRING") || target == display_.atom("text/plain;charset=utf-8");
}

void XSelectionServer::startTransfer(XWindow requestor, XAtom property, XAtom type)
{
    const auto same = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
        return t.requestor == requestor && t.property == property;
    });
    // A new request for the same window and property takes the place of the older transfer.
    if (same != transfers_.end())
        transfers_.erase(same);
    // The requestor's deletes are what ask for each piece; they reach us only once we listen.
    XSelectInput(display_.raw(), requestor, PropertyChangeMask);
    const long size = static_cast<long>(text_.size());
    XChangeProperty(display_.raw(), requestor, property, display_.atom("INCR"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    // The transfer keeps its own copy of the text, so a later `own` with another text does not
    // change a transfer already under way.
    transfers_.push_back({requestor, property, type, text_, 0, QDeadlineTimer(stepTimeout_)});
}

void XSelectionServer::sendNextPiece(std::vector<Transfer>::iterator transfer)
{
    // For a text of 150000 bytes, the pieces are 65536, 65536 and 18928 bytes. After that, `mid`
    // from the end gives the empty piece.
    const QByteArray piece = transfer->text.mid(transfer->sent, pieceSize_);
    XErrorTrap trap(display_);
    XChangeProperty(display_.raw(), transfer->requestor, transfer->property, transfer->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(piece.constData()), static_cast<int>(piece.size()));
    transfer->sent += piece.size();
    transfer->deadline = QDeadlineTimer(stepTimeout_);
    // The empty piece ends the transfer.
    if (piece.isEmpty() || trap.failed())
        endTransfer(transfer);
}

void XSelectionServer::endTransfer(std::vector<Transfer>::iterator transfer)
{
    // The requestor is copied before `erase` makes the iterator invalid.
    const XWindow requestor = transfer->requestor;
    transfers_.erase(transfer);
    const bool stillServed = std::any_of(transfers_.begin(), transfers_.end(),
                                         [&](const Transfer& t) { return t.requestor == requestor; });
    // Another transfer to the same window still needs its delete events.
    if (stillServed)
        return;
    XErrorTrap trap(display_);
    XSelectInput(display_.raw(), requestor, NoEventMask);
}

void XSelectionServer::expire()
{
    for (auto transfer = transfers_.begin(); transfer != transfers_.end();) {
        if (transfer->deadline.hasExpired()) {
            endTransfer(transfer);
            // `erase` makes the iterators invalid, so the scan starts over from the first entry.
            // Transfers already ended are gone, so none is ended twice.
            transfer = transfers_.begin();
        } else {
            ++transfer;
        }
    }
}

} // namespace ryn
