#pragma once

#include "platform/power/system_power.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>

namespace ryn::test {

// The system's sleep in memory: locks are granted a moment later (as logind answers), unless the
// test refuses them; the test plays the sleep notices and sets the idle time.
class FakeSystemPower : public SystemPower {
public:
    std::unique_ptr<SleepLock> preventSleep(const QString& why, std::function<void()> held) override
    {
        auto lock = std::make_unique<Lock>(*this, why);
        if (grants)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive = std::weak_ptr<bool>(lock->alive), held = std::move(held)] {
                    if (alive.lock() && held)
                        held();
                },
                Qt::QueuedConnection);
        return lock;
    }

    void watchSleep(std::function<void()> sleep, std::function<void()> wake) override
    {
        willSleep = std::move(sleep);
        didWake = std::move(wake);
    }
    void stopWatchingSleep() override
    {
        willSleep = nullptr;
        didWake = nullptr;
    }
    bool watching() const { return bool(willSleep); }

    void secondsSinceInput(std::function<void(std::optional<double>)> done) override { done(idleSeconds); }
    void declareUserActivity() override { ++userActivity; }

    // Reasons of the locks held now, in the order they were asked for.
    QStringList heldLocks() const { return held_; }
    // Every lock ever asked for.
    QStringList askedLocks() const { return asked_; }

    bool grants = true;
    std::optional<double> idleSeconds = 3600.0;
    int userActivity = 0;
    std::function<void()> willSleep;
    std::function<void()> didWake;

private:
    class Lock : public SleepLock {
    public:
        Lock(FakeSystemPower& owner, const QString& why) : owner_(owner), why_(why)
        {
            owner_.asked_ << why;
            owner_.held_ << why;
        }
        ~Lock() override { owner_.held_.removeOne(why_); }

        std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    private:
        FakeSystemPower& owner_;
        QString why_;
    };

    QStringList asked_;
    QStringList held_;
};

} // namespace ryn::test
