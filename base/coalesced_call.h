#pragma once

#include <QObject>

#include <functional>

namespace ryn {

// Runs its work once, on the next turn of the event loop, however often it was asked in this
// one: a change that arrives as several signals (a state and then its text, a viewer and then
// its path) is seen whole. Asked after the work ran, it runs again. Nothing runs once it is gone.
// Thread of the event loop it was made on.
class CoalescedCall {
public:
    explicit CoalescedCall(std::function<void()> work) : work_(std::move(work)) {}

    CoalescedCall(const CoalescedCall&) = delete;
    CoalescedCall& operator=(const CoalescedCall&) = delete;

    void request();

private:
    std::function<void()> work_;
    bool pending_ = false;
    // What the queued run is bound to: it goes with this call.
    QObject context_;
};

} // namespace ryn
