#include "app/app_settings.h"

#include "app/activation_policy.h"
#include "app/login_item.h"
#include "base/stream_log.h"
#include "base/user_defaults.h"
#include "protocol/store/l10n.h"

namespace ryn {

namespace {

AppSettings::Detail storedDetail(const UserDefaults& defaults)
{
    const QVariant stored = defaults.value(AppSettings::detailKey);
    if (stored.typeId() == QMetaType::QString) {
        if (const auto detail = AppSettings::detailFromRawValue(stored.toString()))
            return *detail;
    }
    // Unknown or missing: a user who ever set the wake schedule has seen the detailed panel, and so
    // has one whose earlier start left the mark without the level.
    if (defaults.boolValue(AppSettings::detailMigratedKey) || defaults.contains(AppSettings::wakeScheduleKey))
        return AppSettings::Detail::detailed;
    return AppSettings::Detail::simple;
}

} // namespace

QString AppSettings::rawValue(Detail detail)
{
    return detail == Detail::detailed ? QStringLiteral("detailed") : QStringLiteral("simple");
}

std::optional<AppSettings::Detail> AppSettings::detailFromRawValue(const QString& raw)
{
    for (const Detail detail : {Detail::simple, Detail::detailed}) {
        if (raw == rawValue(detail))
            return detail;
    }
    return std::nullopt;
}

QString AppSettings::title(Detail detail)
{
    return L10n::shared().t(QStringLiteral("settings.detail.") + rawValue(detail));
}

AppSettings::AppSettings(UserDefaults& defaults, LoginItem& loginItem, GlobalHotkey& hotkeys,
                         ActivationPolicy& policy, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , loginItem_(loginItem)
    , hotkeys_(hotkeys)
    , policy_(policy)
    , detail_(storedDetail(defaults))
{
    // The level found is kept: a later start reads it rather than guessing again from the mark
    // this start leaves, and the person sees the panel they had.
    defaults_.setValue(detailKey, rawValue(detail_));
    defaults_.setValue(detailMigratedKey, true);
    showInDock_ = defaults_.boolValue(showInDockKey);
    launchAtLogin_ = loginItem_.isEnabled();
    const QVariant stored = defaults_.value(hotkeyKey);
    setHotkey(stored.typeId() == QMetaType::QString ? GlobalHotkey::comboFromRawValue(stored.toString())
                                                    : std::nullopt);
}

void AppSettings::setDetail(Detail detail)
{
    const bool changed = std::exchange(detail_, detail) != detail;
    defaults_.setValue(detailKey, rawValue(detail));
    if (changed)
        emit detailChanged();
}

void AppSettings::setShowInDock(bool show)
{
    if (std::exchange(showInDock_, show) == show)
        return;
    defaults_.setValue(showInDockKey, show);
    applyDockPolicy();
    emit showInDockChanged();
}

void AppSettings::setLaunchAtLogin(bool launch)
{
    if (std::exchange(launchAtLogin_, launch) == launch)
        return;
    emit launchAtLoginChanged();
    applyLaunchAtLogin();
}

void AppSettings::setHotkey(std::optional<GlobalHotkey::Combo> combo)
{
    const bool changed = std::exchange(hotkey_, combo) != combo;
    applyHotkey();
    if (changed)
        emit hotkeyChanged();
}

void AppSettings::applyDockPolicy()
{
    policy_.setPolicy(showInDock_ ? ActivationPolicy::Policy::regular : ActivationPolicy::Policy::accessory);
    if (showInDock_)
        policy_.activate();
}

void AppSettings::applyLaunchAtLogin()
{
    const std::optional<QString> error = launchAtLogin_ ? loginItem_.enable() : loginItem_.disable();
    if (!error)
        return;
    streamLog(QStringLiteral("mở khi đăng nhập: đặt không được — ") + *error);
    // The real state: when it differs from the one asked for, the setter applies it once more.
    setLaunchAtLogin(loginItem_.isEnabled());
}

void AppSettings::applyHotkey()
{
    defaults_.setValue(hotkeyKey, hotkey_ ? GlobalHotkey::rawValue(*hotkey_) : QString());
    hotkeys_.registerHotkey(hotkey_);
}

} // namespace ryn
