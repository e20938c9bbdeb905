#pragma once

#include "panel/ports/panel_settings.h"

namespace ryn {

class AppSettings;
class L10n;

// The settings page's general settings on the application's settings and its text table. Main
// thread; both outlive it.
class SettingsPanelPort final : public PanelSettings {
    Q_OBJECT

public:
    SettingsPanelPort(AppSettings& settings, L10n& l10n, QObject* parent = nullptr);

    Detail detail() const override;
    void setDetail(Detail detail) override;
    bool showInDock() const override;
    void setShowInDock(bool show) override;
    bool launchAtLogin() const override;
    void setLaunchAtLogin(bool launch) override;
    int hotkey() const override;
    void setHotkey(int index) override;
    QStringList hotkeyLabels() const override;
    Language language() const override;
    void setLanguage(Language language) override;

private:
    AppSettings& settings_;
    L10n& l10n_;
};

} // namespace ryn
