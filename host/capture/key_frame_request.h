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

    KeyFrameRequest& operator=(bool wanted)
    {
        wanted_ = wanted;
        if (wanted) {
            ++asked_;
            if (onAsked_)
                onAsked_();
        }
        return *this;
    }
    explicit operator bool() const { return wanted_; }
    bool load() const { return wanted_; }
    // Sets the request without asking for a picture; returns what it was.
    bool exchange(bool wanted) { return wanted_.exchange(wanted); }
    // How many times one was asked for: whoever watches sees each ask, also one already sent.
    quint64 asked() const { return asked_; }

private:
    // A new encoder starts with a key frame.
    std::atomic<bool> wanted_ = true;
    std::atomic<quint64> asked_ = 0;
    const std::function<void()> onAsked_;
};

} // namespace ryn
