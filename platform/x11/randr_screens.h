#pragma once

#include "platform/x11/randr_layout.h"
#include "platform/x11/x_display.h"

#include <QRect>

#include <memory>
#include <optional>

namespace ryn {

// The rectangles of the lit displays, kept current for code that asks often (every pointer event):
// a connection of its own hears RandR's change notices, and the layout is read again only after
// one, so an unchanged desktop costs no request. Used from one thread.
class RandrScreens {
public:
    // Null when the display cannot be opened or has no usable RandR.
    static std::unique_ptr<RandrScreens> open(const QByteArray& displayName = {});

    // The display's rectangle on the X screen (the main display's with none given); nothing when
    // that display is not lit.
    std::optional<QRect> bounds(std::optional<quint32> display);
    bool isLost() const { return display_->isLost(); }

private:
    RandrScreens(std::unique_ptr<XDisplay> display, int eventBase);

    std::unique_ptr<XDisplay> display_;
    const int eventBase_;
    std::optional<RandrLayout> layout_;
};

} // namespace ryn
