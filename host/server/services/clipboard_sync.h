#pragma once

#include "host/server/session_service.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace ryn {

class X11Clipboard;

struct ClipboardSyncTiming {
    // How often the desktop's clipboard is looked at while a session runs.
    std::chrono::milliseconds poll{1000};
};

// The clipboard text shared with the controlling viewer, on the host. While a session runs, the
// desktop's clipboard is polled: a text copied on this machine (at most ClipboardText::maxLength
// characters) goes to the viewer once; what the clipboard held when the session began stays
// here. A `clipboard` from the viewer is put on the desktop's clipboard. The last text exchanged
// and the last change seen outlive the session, so that neither side's text comes back as an echo,
// not even to the next viewer. Texts travel wire-packed when the viewer's link profile asks for it.
//
// Runs on the server queue; the clipboard's answers come from its own queue and hop there.
class ClipboardSync : public SessionService {
public:
    using Timing = ClipboardSyncTiming;

    // Without a clipboard (no X display), texts are neither sent nor written.
    ClipboardSync(SessionHost& server, std::shared_ptr<X11Clipboard> clipboard, Timing timing = {});
    ~ClipboardSync() override;

    QList<StreamMessage::Type> messageTypes() const override { return {StreamMessage::clipboard}; }
    void handleMessage(StreamMessage::Type type, const QByteArray& payload,
                       const net::SessionConnection::Ptr& from) override;
    void sessionStarted(const net::SessionConnection::Ptr& connection) override;
    void linkProfileApplied(const LinkProfile& profile, const net::SessionConnection::Ptr&) override
    {
        squeeze_ = profile.squeeze;
    }
    void sessionEnded() override { stopPolling(); }
    void serverStopped() override { stopPolling(); }

private:
    // One session's poll: what the clipboard's answers reach the server queue through. Closed when
    // the session ends, so that a late answer does nothing.
    struct Poll;

    void receiveClipboard(const QString& text);
    void sendClipboard();
    void offer(const QString& text);
    void stopPolling();
    // Runs the task on the server queue while that session's poll is still the current one.
    std::function<void(std::function<void()>)> withinPoll(const std::shared_ptr<Poll>& poll);

    SessionHost& server_;
    const std::shared_ptr<X11Clipboard> clipboard_;
    const Timing timing_;

    // Server queue.
    qint64 lastClipboardChange_ = -1;
    QString lastClipboardText_;
    std::shared_ptr<Poll> poll_;
    bool squeeze_ = false; // the viewer understands packed texts
};

} // namespace ryn
