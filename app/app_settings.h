#pragma once

#include "app/global_hotkey.h"

#include <QObject>
#include <QString>

#include <optional>

namespace ryn {

class ActivationPolicy;
class LoginItem;
class UserDefaults;

// The general settings that belong to no one part: how much the host panel shows, whether Ryn
// shows as a regular application, whether it starts at login, and the hot key that opens the
// panel. Each setting applies itself when written. Main thread.
class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(Detail detail READ detail WRITE setDetail NOTIFY detailChanged)
    Q_PROPERTY(bool showInDock READ showInDock WRITE setShowInDock NOTIFY showInDockChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)

public:
    enum class Detail { simple, detailed };
    Q_ENUM(Detail)

    static inline const QString detailKey = QStringLiteral("ryndo.ui.detail");
    static inline const QString detailMigratedKey = QStringLiteral("ryndo.ui.detailMigrated");
    static inline const QString showInDockKey = QStringLiteral("ryndo.ui.showInDock");
    static inline const QString hotkeyKey = QStringLiteral("ryndo.ui.hotkey");
    // The wake schedule's switch: having been set at all means the user knows the detailed panel.
    static inline const QString wakeScheduleKey = QStringLiteral("ryndo.power.wakeSchedule");

    static QString rawValue(Detail detail);
    // Exactly "simple" or "detailed".
    static std::optional<Detail> detailFromRawValue(const QString& raw);
    // The level's label in the language in use.
    static QString title(Detail detail);

    // Reads the stored settings and the login item's state; writes back the level of detail found
    // (so that every later start shows the same) and registers the stored hot key (an unknown one
    // is written back as none). The policy is applied later, by applyDockPolicy.
    AppSettings(UserDefaults& defaults, LoginItem& loginItem, GlobalHotkey& hotkeys, ActivationPolicy& policy,
                QObject* parent = nullptr);

    Detail detail() const { return detail_; }
    bool showInDock() const { return showInDock_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    std::optional<GlobalHotkey::Combo> hotkey() const { return hotkey_; }

    // Written to the defaults every time; observers hear only of a change.
    void setDetail(Detail detail);
    // A change is written and applied; the same value does nothing.
    void setShowInDock(bool show);
    // A change goes to the login item; one it refuses is logged and the switch follows the real
    // state (which may let go of the item once more).
    void setLaunchAtLogin(bool launch);
    // Written and registered every time, also the same combination again.
    void setHotkey(std::optional<GlobalHotkey::Combo> combo);

    void applyDockPolicy();
    void applyLaunchAtLogin();
    void applyHotkey();

signals:
    void detailChanged();
    void showInDockChanged();
    void launchAtLoginChanged();
    void hotkeyChanged();

private:
    UserDefaults& defaults_;
    LoginItem& loginItem_;
    GlobalHotkey& hotkeys_;
    ActivationPolicy& policy_;
    Detail detail_ = Detail::simple;
    bool showInDock_ = false;
    bool launchAtLogin_ = false;
    std::optional<GlobalHotkey::Combo> hotkey_;
};

} // namespace ryn
