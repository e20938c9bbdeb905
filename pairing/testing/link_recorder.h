#pragma once

#include "pairing/rtc_link.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <functional>
#include <memory>

namespace ryn::test {

// What a link reported through its callbacks, which come from the link's threads.
class LinkRecorder {
public:
    struct Seen {
        QList<QByteArray> signalsOut;
        QByteArray data;
        int opened = 0;
        int closed = 0;
        int tuNoi = 0;
    };

    // Callbacks that record into this recorder; signals also go to `forward`. The recorder must
    // outlive the link's callbacks: it is held by them.
    static RTCLink::Callbacks callbacks(const std::shared_ptr<LinkRecorder>& recorder,
                                        std::function<void(const QByteArray&)> forward = {})
    {
        RTCLink::Callbacks callbacks;
        callbacks.onSignal = [recorder, forward](const QByteArray& signal) {
            recorder->update([&](Seen& seen) { seen.signalsOut.append(signal); });
            if (forward)
                forward(signal);
        };
        callbacks.onData = [recorder](const QByteArray& bytes) { recorder->update([&](Seen& seen) { seen.data += bytes; }); };
        callbacks.onOpen = [recorder] { recorder->update([](Seen& seen) { ++seen.opened; }); };
        callbacks.onClose = [recorder] { recorder->update([](Seen& seen) { ++seen.closed; }); };
        callbacks.onTuNoi = [recorder] { recorder->update([](Seen& seen) { ++seen.tuNoi; }); };
        return callbacks;
    }

    Seen seen() const
    {
        QMutexLocker lock(&lock_);
        return seen_;
    }

private:
    template <typename F>
    void update(F change)
    {
        QMutexLocker lock(&lock_);
        change(seen_);
    }

    mutable QMutex lock_;
    Seen seen_;
};

} // namespace ryn::test
