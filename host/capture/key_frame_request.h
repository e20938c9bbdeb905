#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>

namespace ryn {

// Whether the next picture is to be a key frame: asked for from any thread, cleared by the frame
// path that sends one. Asking also calls `onAsked`, so that a capture that delivers pictures only
// when the screen changes delivers one for the key frame too.
class KeyFrameRequest {
public:
    explicit KeyFrameRequest(std::function<void()> onAsked) : onAsked_(std::move(onAsked)) {}

    KeyFrameRequest(const KeyFrameRequest&) = delete;
    KeyFrameRequest& operator=(const KeyFrameRequest&) = delete;

    // The next picture is to be a key frame.
    void ask()
    {
        wanted_ = true;
        if (onAsked_)
            onAsked_();
    }
    bool wanted() const { return wanted_; }
    // Takes the request for the picture that goes now, without asking for another; what it was.
    bool take() { return wanted_.exchange(false); }

private:
    // A new encoder starts with a key frame.
    std::atomic<bool> wanted_ = true;
    const std::function<void()> onAsked_;
};

} // namespace ryn
