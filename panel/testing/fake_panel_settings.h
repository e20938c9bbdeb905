/*
 * Holds the panel's general settings in memory for tests. Every setter first records its name and
 * the value given as an integer, then stores the value; most setters emit their own change signal
 * only when the stored value differs, while setHotkey always emits. A test can read back the calls
 * or clear them.
 */
#pragma once

#include "base/testing/call_recorder.h"
#include "panel/ports/panel_settings.h"

#include <functional>

namespace ryn::test {

// General settings held in memory, recording each write ("setDetail 1", "setHotkey -1"); the
// three combinations of the desktop. A language chosen is handed to `onLanguage`.
class FakePanelSettings : public PanelSettings {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings fixture holds it")
    Q_PROPERTY(QStringList calls READ callNames NOTIFY callsChanged)

public:
    using PanelSettings::PanelSettings;

    Detail detail() const override { return detail_; }
    // A Detail value is recorded as its integer, as in "setDetail 1".
    void setDetail(Detail detail) override { assign(detail_, detail, &PanelSettings::detailChanged, "setDetail", detail); }
    bool showInDock() const override { return showInDock_; }
    void setShowInDock(bool show) override
    {
        assign(showInDock_, show, &PanelSettings::showInDockChanged, "setShowInDock", show);
    }
    bool launchAtLogin() const override { return launchAtLogin_; }
    void setLaunchAtLogin(bool launch) override
    {
        assign(launchAtLogin_, launch, &PanelSettings::launchAtLoginChanged, "setLaunchAtLogin", launch);
    }
    int hotkey() const override { return hotkey_; }
    void setHotkey(int index) override
    {
        // Unlike the other setters, this one does not compare: it stores the index and emits
        // hotkeyChanged even when the index is the same.
        record(QStringLiteral("setHotkey %1").arg(index));
        hotkey_ = index;
        emit hotkeyChanged();
    }
    QStringList hotkeyLabels() const override
    {
        // A fixed list of three labels, whatever the stored index.
        return {QStringLiteral("Ctrl+Alt+M"), QStringLiteral("Ctrl+Alt+X"), QStringLiteral("Ctrl+Super+M")};
    }
    Language language() const override { return language_; }
    void setLanguage(Language language) override
    {
        assign(language_, language, &PanelSettings::languageChanged, "setLanguage", language);
        // Handed on after storing, and even when the language was already chosen, since assign
        // returns only from itself.
        if (onLanguage)
            onLanguage(language);
    }

    QStringList callNames() const { return calls.names(); }
    Q_INVOKABLE void clearCalls()
    {
        calls.clear();
        emit callsChanged();
    }

    CallRecorder calls;
    // Optional; when it is empty, choosing a language has no effect beyond this object.
    std::function<void(Language)> onLanguage;

signals:
    void callsChanged();

private:
    void record(const QString& call)
    {
        calls.record(call);
        emit callsChanged();
    }

    template <typename T>
    void assign(T& field, T value, void (PanelSettings::*changed)(), const char* name, int shown)
    {
        // The call is recorded before the comparison, so setting an unchanged value still leaves
        // an entry.
        record(QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(shown));
        if (field == value)
            return;
        field = value;
        // Emits the signal that the setter names through the pointer to member, only after the
        // field has changed.
        emit(this->*changed)();
    }

    Detail detail_ = Simple;
    bool showInDock_ = false;
    bool launchAtLogin_ = false;
    // The hotkey starts at -1, which matches no label in the list.
    int hotkey_ = -1;
    Language language_ = Vietnamese;
};

} // namespace ryn::test
