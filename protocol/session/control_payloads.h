#pragma once

#include "protocol/session/stream_message.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <variant>

// The payloads of the viewer's commands to the host's desktop (which display, which action,
// which application, which window): each is written and read here and nowhere else. What a
// command names (a verb, an application, a snap place) is the host's to judge; a payload is
// refused only when it is not of the command's form.
namespace ryn::control {

// The display to show, by its place in the host's list: one byte; bytes after it are ignored.
struct SelectDisplay {
    static constexpr StreamMessage::Type type = StreamMessage::selectDisplay;
    quint8 index = 0;

    QByteArray encode() const;
    static std::optional<SelectDisplay> decode(QByteArrayView payload);
    bool operator==(const SelectDisplay&) const = default;
};

// An action of the shortcut catalogue by its name ("showDesktop", "minimise", ...), in UTF-8.
// Refused when not UTF-8 throughout.
struct ShortcutAction {
    static constexpr StreamMessage::Type type = StreamMessage::action;
    QString name;

    QByteArray encode() const;
    static std::optional<ShortcutAction> decode(QByteArrayView payload);
    bool operator==(const ShortcutAction&) const = default;
};

// A command on an application: a compact JSON object of texts, the verb under "cmd" and the
// application's identity under "id". Refused unless it is an object whose values are all texts
// and which has "cmd"; without "id" the identity is empty.
struct AppCommand {
    static constexpr StreamMessage::Type type = StreamMessage::appCommand;
    QString verb;
    QString id;

    QByteArray encode() const;
    static std::optional<AppCommand> decode(QByteArrayView payload);
    bool operator==(const AppCommand&) const = default;
};

// A command on the focused window: a compact JSON object whose "cmd" is "move" (by "dx" and "dy")
// or "resize" (by "dw" and "dh"), in pixels, or "snap" (to the place "to" names; left out when
// none is named). Refused when it is no object or its "cmd" is no text or another verb; an amount
// that is missing or no number is 0, a place that is missing or no text is none.
struct WindowCommand {
    static constexpr StreamMessage::Type type = StreamMessage::windowCommand;
    struct Move {
        double dx = 0;
        double dy = 0;
        bool operator==(const Move&) const = default;
    };
    struct Resize {
        double dw = 0;
        double dh = 0;
        bool operator==(const Resize&) const = default;
    };
    struct Snap {
        QString to;
        bool operator==(const Snap&) const = default;
    };
    std::variant<Move, Resize, Snap> command;

    QByteArray encode() const;
    static std::optional<WindowCommand> decode(QByteArrayView payload);
    bool operator==(const WindowCommand&) const = default;
};

} // namespace ryn::control
