#pragma once

#include "app/app_mode.h"
#include "base/user_defaults.h"

#include <QObject>

#include <atomic>

namespace ryn {

// The machine's role, kept across launches under "kelvo.mode". The pairing link's queue and the
// start-up read it away from the main thread, so the role is one atomic value: read from any
// thread, written on the main thread only.
class AppModeStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(ryn::AppMode::Value mode READ mode WRITE setMode NOTIFY modeChanged)

public:
    static inline const QString key = QStringLiteral("kelvo.mode");

    // Reads the stored role: "client" or "remote"; anything else, or nothing, is unset. Writes
    // nothing.
    explicit AppModeStore(UserDefaults& defaults = UserDefaults::standard(), QObject* parent = nullptr);

    AppMode::Value mode() const { return mode_.load(); }
    // Every write reaches the defaults, also of the current role; observers hear only of a change.
    void setMode(AppMode::Value mode);
    // Writes the current role's raw value.
    void persist();

signals:
    void modeChanged();

private:
    UserDefaults& defaults_;
    std::atomic<AppMode::Value> mode_;
};

} // namespace ryn
