/*
 * Runs at most one CursorWatcher for a connection whose link profile asks for local cursor
 * drawing, and sends each shape change to it as a cursorShape message. Profile and session notices
 * arrive on the server's queue and are handed to the main thread through onMain, where the watcher
 * is made, started and destroyed.
 */
#include "host/server/services/cursor_reporting.h"

#include "base/main_thread.h"
#include "base/stream_log.h"
#include "host/capture/x11_cursor_source.h"

namespace ryn {

CursorReporting::CursorReporting(SessionHost& server, SourceFactory makeSource, CursorWatcher::Timing timing)
    : server_(server)
    , makeSource_(makeSource ? std::move(makeSource) : [] { return std::unique_ptr<CursorSource>(new X11CursorSource); })
    , timing_(timing)
{
}

CursorReporting::~CursorReporting() = default;

void CursorReporting::linkProfileApplied(const LinkProfile& profile, const Ptr& connection)
{
    Q_ASSERT(server_.queue().isCurrent());
    // Only the flag and a weak pointer are captured, so the connection is not kept alive until the
    // main thread runs this; one gone by then locks to null, which stops reporting.
    server_.onMain([this, on = profile.localCursor, weak = std::weak_ptr(connection)] {
        setCursorReporting(on, weak.lock());
    });
}

void CursorReporting::sessionEnded()
{
    Q_ASSERT(server_.queue().isCurrent());
    server_.onMain([this] { stopCursorReporting(); });
}

void CursorReporting::serverStopped()
{
    server_.onMain([this] { stopCursorReporting(); });
}

void CursorReporting::setCursorReporting(bool on, const Ptr& connection)
{
    Q_ASSERT(onMainThread());
    if (!on || !connection) {
        stopCursorReporting();
        return;
    }
    // A repeated request while a watcher runs keeps that one: no second watcher and no second log
    // line.
    if (watcher_)
        return;
    watcher_ = std::make_unique<CursorWatcher>(makeSource_(), timing_);
    // The callback locks its own weak pointer on each change, so a watcher outliving its
    // connection sends nothing.
    watcher_->onChange = [this, weak = std::weak_ptr(connection)](CursorKind::Kind kind) {
        if (const Ptr alive = weak.lock())
            server_.send(StreamMessage::cursorShape, CursorKind::payload(kind), alive);
    };
    watcher_->start();
    streamLog(QStringLiteral("bật báo hình con trỏ cho máy khách tự vẽ"));
}

void CursorReporting::stopCursorReporting()
{
    Q_ASSERT(onMainThread());
    // Destroying the watcher is what stops it; with none running the reset does nothing.
    watcher_.reset();
}

} // namespace ryn
