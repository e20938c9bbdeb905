#pragma once

#include "platform/process/tied_process.h"

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace ryn::testing {

// A private PulseAudio daemon for one test program: a null sink as the only (so default) output,
// its socket and files in a temporary folder, and PULSE_SERVER and PULSE_COOKIE of this process
// pointed at it, so nothing of the user's own sound setup is touched. Every wait is bounded; the
// destructor stops the tone and the daemon.
class PulseAudioSession {
public:
    PulseAudioSession() = default;
    ~PulseAudioSession();

    PulseAudioSession(const PulseAudioSession&) = delete;
    PulseAudioSession& operator=(const PulseAudioSession&) = delete;

    // False, with the reason in `failure`, when no daemon could be started.
    bool start();
    const QString& failure() const { return failure_; }

    // Plays a sine tone of that frequency into the default output until `stopTone`.
    void startTone(double hertz);
    void stopTone();

private:
    void playTone(double hertz);

    QTemporaryDir folder_;
    TiedProcess daemon_;
    QString failure_;
    std::thread tone_;
    std::atomic<bool> playing_ = false;
};

} // namespace ryn::testing
