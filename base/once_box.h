#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <functional>
#include <utility>

namespace ryn {

// Holds one completion that several paths race to finish (a reply, a failure, a time-out):
// the first fire runs it, every later fire does nothing. The completion runs outside the lock,
// so it may itself fire other boxes or cancel the paths that lost.
template <typename T>
class OnceBox {
public:
    explicit OnceBox(std::function<void(T)> handler) : handler_(std::move(handler)) {}

    OnceBox(const OnceBox&) = delete;
    OnceBox& operator=(const OnceBox&) = delete;

    bool fire(T value)
    {
        std::function<void(T)> handler;
        {
            QMutexLocker lock(&mutex_);
            if (fired_)
                return false;
            fired_ = true;
            handler = std::exchange(handler_, nullptr);
        }
        if (handler)
            handler(std::move(value));
        return true;
    }

private:
    QMutex mutex_;
    bool fired_ = false;
    std::function<void(T)> handler_;
};

} // namespace ryn
