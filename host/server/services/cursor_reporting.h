#pragma once

#include "host/capture/cursor_watcher.h"
#include "host/server/session_service.h"

#include <functional>
#include <memory>

namespace ryn {


// Tells a viewer that draws the pointer itself (its link profile's `localCursor`) which kind of
// pointer the host shows: one `cursorShape` message per change, to the connection that asked. At
// most one watcher runs; it stops when a profile no longer asks for it and when the session ends.
// The watcher lives on the main thread.
class CursorReporting final : public SessionService {
public:
    using Ptr = net::SessionConnection::Ptr;
    using SourceFactory = std::function<std::unique_ptr<CursorSource>()>;

    // Without a factory the pointers of this X display are watched.
    explicit CursorReporting(SessionHost& server, SourceFactory makeSource = {}, CursorWatcher::Timing timing = {});
    ~CursorReporting() override;

    QList<StreamMessage::Type> messageTypes() const override { return {}; }
    void handleMessage(StreamMessage::Type, const QByteArray&, const Ptr&) override {}
    void linkProfileApplied(const LinkProfile& profile, const Ptr& connection) override;
    void sessionEnded() override;
    void serverStopped() override;

    // Main thread.
    void setCursorReporting(bool on, const Ptr& connection);
    void stopCursorReporting();
    bool isReporting() const { return watcher_ != nullptr; }

private:
    SessionHost& server_;
    const SourceFactory makeSource_;
    const CursorWatcher::Timing timing_;
    std::unique_ptr<CursorWatcher> watcher_;
};

} // namespace ryn
