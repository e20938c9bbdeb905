#pragma once

#include "base/serial_queue.h"
#include "base/user_defaults.h"
#include "power/power_clock.h"
#include "power/power_tools.h"
#include "power/wake_settings.h"
#include "protocol/store/user_text.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace ryn {

// What a piece of background work found, for the owner to publish on the main thread; a field
// left empty stays as it was. An empty message clears the message.
struct ScheduleUpdate {
    std::optional<bool> available = std::nullopt;
    std::optional<bool> needsAuthorization = std::nullopt;
    std::optional<QList<QDateTime>> wakes = std::nullopt;
    std::optional<UserText> message = std::nullopt;
    std::optional<bool> wakeOnNetwork = std::nullopt;
};

// The wake schedule's background work, one task at a time on one queue: applying the schedule
// (cancel what is stored, plan, set), the grant, the start, the renewal and the stop. Requests
// made while an apply runs become one more apply after it, which reads the settings as they are
// then; a stop drops the work queued before it and runs after the task in progress, so nothing
// stays armed behind it.
class ScheduleApplier {
public:
    struct Parts {
        PowerTools& tools;
        PowerClock& clock;
        UserDefaults& defaults;
        QTimeZone zone;
        // Read on the queue: must be safe to call from any thread.
        std::function<WakeSettings()> settings;
        std::function<QString()> wakeInterface;
        // Called on the queue.
        std::function<void(const ScheduleUpdate&)> publish;
    };

    static inline const UserText authorizationMessage{QStringLiteral("wake.authNeeded")};
    static inline const UserText noAlarmMessage{QStringLiteral("wake.noAlarm")};

    explicit ScheduleApplier(Parts parts);
    // Waits for the task in progress; drops the rest.
    ~ScheduleApplier() = default;

    // Any thread.
    void requestApply();
    // Switches wake on network access on where the grant allows, reads it, then applies.
    void start();
    // Applies, then reads the wake-on-network setting again.
    void renew();
    void authorize();
    // Cancels every stored wake and empties the list.
    void stop();

private:
    // Queues `task` to run unless a stop comes first.
    void queue(std::function<void()> task);
    bool isCurrent(quint64 generation);
    void apply();
    void setPlan(const WakeSettings& settings);
    void cancelStoredSlots();
    void refreshWakeOnNetwork();
    void grant();

    Parts parts_;
    QMutex mutex_;
    bool applyQueued_ = false;
    quint64 generation_ = 0;
    SerialQueue queue_{QStringLiteral("ryndo.power.schedule")};
};

} // namespace ryn
