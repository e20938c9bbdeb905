/*
 * Runs posted tasks one at a time on a single named thread, started by a function-local static on
 * the first post. post appends under the mutex and signals. The worker sleeps until there is a
 * task or the stop flag is set, and runs each task outside the lock. Destruction lets the queue
 * drain before joining.
 */
#include "platform/rtc/layer_thread.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ryn::rtc {

namespace {

class LayerThread {
public:
    LayerThread() : thread_([this] { run(); }) {}

    // Runs what is still queued, then ends the thread: at the process's end.
    ~LayerThread()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    LayerThread(const LayerThread&) = delete;
    LayerThread& operator=(const LayerThread&) = delete;

    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "ryn.rtc");
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                // The queue can only be empty here when stopping, so every queued task runs before
                // the thread ends.
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    // Declared last so the mutex, condition and queue are built before the thread starts using
    // them.
    std::thread thread_;
};

} // namespace

void postToLayerThread(std::function<void()> task)
{
    static LayerThread thread;
    thread.post(std::move(task));
}

} // namespace ryn::rtc
