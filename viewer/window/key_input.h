#pragma once

#include "platform/x11/key_code_table.h"
#include "protocol/session/input_payloads.h"

#include <QString>

#include <map>

namespace ryn {

class StreamClient;

// The keyboard as the host hears it. Keys travel by their position: the symbol a key gives without
// modifiers, as its key code on the wire, so that the host's own layout and modifiers decide what
// it types. The modifier keys' own presses and releases make the modifier byte (Super 1, Alt 2,
// Control 4, Shift 8). A key without a code that types text while no Control, Alt or Super is held
// goes as that text. Main thread.
class KeyInput {
public:
    static constexpr quint8 super = input::Modifiers::command;
    static constexpr quint8 alt = input::Modifiers::option;
    static constexpr quint8 control = input::Modifiers::control;
    static constexpr quint8 shift = input::Modifiers::shift;

    enum class Press {
        sent,
        closeWindow, // Super+"." is the window's own shortcut
        ignored,
    };

    explicit KeyInput(StreamClient& client) : client_(client) {}

    // A key went down (or repeats): its X key code, the symbol it gives without modifiers and the
    // text it typed here.
    Press press(unsigned keyCode, XKeySym unmodified, const QString& text);
    // The key went up: it releases what its press sent.
    void release(unsigned keyCode);
    // Text an input method committed.
    void typeText(const QString& text);
    // Every key this view pressed goes up, then the modifiers.
    void releaseAll();

    quint8 modifierByte() const;

private:
    static quint8 modifierOf(XKeySym symbol);
    static bool isTypedText(const QString& text);
    void sendKey(quint16 code, bool down);

    StreamClient& client_;
    std::map<unsigned, quint8> heldModifiers_; // X key code -> its bit
    std::map<unsigned, quint16> pressedKeys_;  // X key code -> the code its press sent
};

} // namespace ryn
