#pragma once

#include <QByteArray>

#include <optional>

namespace ryn {

// Seconds since the last keyboard or pointer input on an X display ($DISPLAY for an empty name),
// from the X screen-saver extension; nothing without a display or the extension.
std::optional<double> xIdleSeconds(const QByteArray& displayName = {});

} // namespace ryn
