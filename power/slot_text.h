#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace ryn {

// A wake slot's text, "MM/dd/yy HH:mm:ss" in local time: how wakes are named to the root helper,
// kept in the user's defaults and written in the log. The two instants of a doubled hour share a
// text, so a text names the wakes to cancel, never one instant.
struct SlotText {
    static QString of(const QDateTime& instant, const QTimeZone& zone);
    // An instant the text may name; nothing for a text of another shape.
    static std::optional<QDateTime> parse(const QString& text, const QTimeZone& zone);
};

} // namespace ryn
