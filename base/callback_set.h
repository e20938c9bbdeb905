#pragma once

#include <QMutex>

#include <functional>
#include <memory>

namespace ryn {

// An owner's callbacks that threads call while the owner may replace them: a call takes the set in
// force and runs outside the lock, and a change replaces the whole set, so a callback is never
// torn or called under a lock.
template <typename Set>
class CallbackSet {
public:
    std::shared_ptr<const Set> get() const
    {
        QMutexLocker lock(&lock_);
        return set_;
    }
    void change(const std::function<void(Set&)>& edit)
    {
        QMutexLocker lock(&lock_);
        auto next = std::make_shared<Set>(*set_);
        edit(*next);
        set_ = std::move(next);
    }

private:
    mutable QMutex lock_;
    std::shared_ptr<const Set> set_ = std::make_shared<Set>();
};

} // namespace ryn
