/*
 * Adapts the application's settings and its language table to the panel's PanelSettings interface,
 * translating enum values both ways and turning the hot key into an index into
 * GlobalHotkey::allCombos. Change signals are relayed from the sources by connections made once in
 * the constructor, so the setters only write through and any notice reaches the panel through
 * those connections.
 */
#include "app/settings_panel_port.h"

#include "app/app_settings.h"
#include "protocol/store/l10n.h"

#include <algorithm>

namespace ryn {

SettingsPanelPort::SettingsPanelPort(AppSettings& settings, L10n& l10n, QObject* parent)
    : PanelSettings(parent), settings_(settings), l10n_(l10n)
{
    connect(&settings_, &AppSettings::detailChanged, this, &PanelSettings::detailChanged);
    connect(&settings_, &AppSettings::showInDockChanged, this, &PanelSettings::showInDockChanged);
    connect(&settings_, &AppSettings::launchAtLoginChanged, this, &PanelSettings::launchAtLoginChanged);
    connect(&settings_, &AppSettings::hotkeyChanged, this, &PanelSettings::hotkeyChanged);
    connect(&l10n_, &L10n::langChanged, this, &PanelSettings::languageChanged);
}

PanelSettings::Detail SettingsPanelPort::detail() const
{
    return settings_.detail() == AppSettings::Detail::detailed ? Detailed : Simple;
}

void SettingsPanelPort::setDetail(Detail detail)
{
    settings_.setDetail(detail == Detailed ? AppSettings::Detail::detailed : AppSettings::Detail::simple);
}

bool SettingsPanelPort::showInDock() const
{
    return settings_.showInDock();
}

void SettingsPanelPort::setShowInDock(bool show)
{
    settings_.setShowInDock(show);
}

bool SettingsPanelPort::launchAtLogin() const
{
    return settings_.launchAtLogin();
}

void SettingsPanelPort::setLaunchAtLogin(bool launch)
{
    settings_.setLaunchAtLogin(launch);
}

int SettingsPanelPort::hotkey() const
{
    const auto combo = settings_.hotkey();
    // No stored combination gives -1.
    if (!combo)
        return -1;
    const auto& all = GlobalHotkey::allCombos;
    // A stored combination missing from allCombos yields allCombos.size(), one past the last
    // label, not -1.
    return int(std::find(all.begin(), all.end(), *combo) - all.begin());
}

void SettingsPanelPort::setHotkey(int index)
{
    const auto& all = GlobalHotkey::allCombos;
    // Any index outside 0 to size minus 1, such as -1 or allCombos.size(), clears the hot key
    // rather than being rejected.
    settings_.setHotkey(index >= 0 && index < int(all.size()) ? std::optional(all[size_t(index)]) : std::nullopt);
}

QStringList SettingsPanelPort::hotkeyLabels() const
{
    QStringList labels;
    for (GlobalHotkey::Combo combo : GlobalHotkey::allCombos)
        labels << GlobalHotkey::label(combo);
    return labels;
}

PanelSettings::Language SettingsPanelPort::language() const
{
    switch (l10n_.lang()) {
    case L10n::Lang::vi:
        return Vietnamese;
    case L10n::Lang::en:
        return English;
    // The system language is reported as Automatic, as is any value outside the listed cases.
    case L10n::Lang::system:
        break;
    }
    return Automatic;
}

void SettingsPanelPort::setLanguage(Language language)
{
    // A value outside the three cases changes nothing.
    switch (language) {
    case Vietnamese:
        l10n_.setLang(L10n::Lang::vi);
        return;
    case English:
        l10n_.setLang(L10n::Lang::en);
        return;
    case Automatic:
        l10n_.setLang(L10n::Lang::system);
        return;
    }
}

} // namespace ryn
