#pragma once

#include "pairing/relay_link.h"

#include <QColor>
#include <QIcon>
#include <QImage>

#include <optional>

namespace ryn {

// The program's icon: a rounded square in the brand's gradient with a white pointer in its
// middle, drawn at any size from an 18-unit design. In the tray it carries a dot at the bottom
// right, ringed in white, coloured by the pairing link's state; without the dot it is the
// application's icon.
struct StatusIcon {
    // Green while registered, orange on the way there, the label colour otherwise (off, or failed
    // for whatever reason).
    static QColor dotColour(RelayLink::State state);
    // The icon `size` pixels square on a transparent ground.
    static QImage image(int size, std::optional<QColor> dot);
    // The same as an icon that draws itself at every size it is asked for.
    static QIcon icon(std::optional<QColor> dot);
};

} // namespace ryn
