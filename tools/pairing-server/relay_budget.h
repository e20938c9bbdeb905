#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>

namespace ryn::pairing_server {

// The bytes the relay holds across the whole server: what pipes' first sides sent while they wait
// for the second, and what waits to be written to a pipe's side. Past the bound no new pipe is
// joined and no sender is read; they go on once the total has fallen to three quarters of it.
// Callable from any thread.
class RelayBudget {
public:
    explicit RelayBudget(qint64 bound) : bound_(bound), low_(bound - bound / 4) {}

    // Called, on the thread that frees the bytes, once the total falls to the low mark after
    // someone began to wait for room. Set before any bytes are counted.
    void onFreed(std::function<void()> freed) { freed_ = std::move(freed); }

    void add(qint64 bytes) { held_.fetch_add(bytes, std::memory_order_relaxed); }
    void remove(qint64 bytes);

    qint64 held() const { return held_.load(std::memory_order_relaxed); }
    bool isFull() const { return held() >= bound_; }

    // Someone waits for room: `freed` is called once there is. True when there is room already,
    // and the caller goes on by itself.
    bool awaitRoom();

private:
    const qint64 bound_;
    const qint64 low_;
    std::function<void()> freed_;
    std::atomic<qint64> held_ = 0;
    std::atomic<bool> awaited_ = false;
};

} // namespace ryn::pairing_server
