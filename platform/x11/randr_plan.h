#pragma once

#include "platform/x11/randr_layout.h"

#include <QMap>

#include <optional>
#include <vector>

namespace ryn {

// Where every lit CRTC goes when modes and mirroring change: the plan a display configuration
// carries out, worked out from the current layout alone.
struct RandrPlan {
    // One display's CRTC as it is to be.
    struct Crtc {
        quint32 display = 0;
        RandrLayout::Crtc target;
        bool changed = false;
    };

    // `modes` maps displays to their new mode, `mirrors` displays to the display whose picture
    // they are to show (0: their own again). A mirror takes its source's origin; a display that
    // stops mirroring goes to the right of everything else, level with the main display. Nothing
    // when a display is not lit or a mode is not one of its output's.
    static std::optional<std::vector<Crtc>> make(const RandrLayout& layout, const QMap<quint32, quint32>& modes,
                                                 const QMap<quint32, quint32>& mirrors);

    // The screen that holds every CRTC of the plan.
    static QSize screenSize(const std::vector<Crtc>& plan);
};

} // namespace ryn
