#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace ryn {

class XDisplay;

// One system-wide key combination that opens the panel, grabbed on the X server's root window
// over a connection of its own. A grab holds for the exact modifiers it names, so each
// combination is grabbed four times: alone, with Caps Lock, with Num Lock and with both, and a
// combination another client holds in any of them is not held at all. The server's repeats of a
// held combination are told apart from new presses: one press, one trigger. Main thread.
class GlobalHotkey : public QObject {
    Q_OBJECT

public:
    // The three choices; Command is the Super key here.
    enum class Combo { ctrlOptM, ctrlOptX, ctrlCmdM };
    Q_ENUM(Combo)

    static constexpr std::array<Combo, 3> allCombos{Combo::ctrlOptM, Combo::ctrlOptX, Combo::ctrlCmdM};
    // Exactly "ctrl-opt-m", "ctrl-opt-x" or "ctrl-cmd-m"; nothing for any other text.
    static std::optional<Combo> comboFromRawValue(const QString& raw);
    static QString rawValue(Combo combo);
    // In this desktop's words: "Ctrl+Alt+M", "Ctrl+Alt+X", "Ctrl+Super+M".
    static QString label(Combo combo);

    // Connects to $DISPLAY; without an X display nothing is ever registered.
    explicit GlobalHotkey(QObject* parent = nullptr);
    ~GlobalHotkey() override;

    // Replaces the registration: the previous combination is let go, then the new one grabbed;
    // none only lets go. A combination that cannot be grabbed is logged and leaves none.
    void registerHotkey(std::optional<Combo> combo);
    // The combination held now.
    std::optional<Combo> registered() const { return registered_; }

    // What a press does; called on the main thread, once per press.
    std::function<void()> onTrigger;

private:
    bool grab(Combo combo);
    void ungrab();
    void readEvents();

    std::unique_ptr<XDisplay> display_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::optional<Combo> registered_;
    unsigned keyCode_ = 0;
    std::array<unsigned, 4> grabbedModifiers_{};
    bool held_ = false;
};

} // namespace ryn
