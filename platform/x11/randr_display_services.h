#pragma once

#include "platform/x11/display_services.h"
#include "platform/x11/randr_layout.h"

namespace ryn {

// The display services over RandR. A display is a lit output; it shows another display's picture
// when its CRTC starts at the same spot of the screen as the CRTC of a display before it (the main
// display first, then the others in RandR's order), which is what mirroring is on X.
//
// The X server keeps no configuration of its own: a change lasts as long as the X session.
class RandrDisplayServices final : public DisplayServices {
public:
    explicit RandrDisplayServices(XDisplay& display) : display_(display) {}

    std::vector<quint32> activeDisplays() override;
    bool isBuiltIn(quint32 display) override;
    bool isMain(quint32 display) override;
    quint32 mainDisplay() override;
    std::optional<Mode> currentMode(quint32 display) override;
    QSize pixelSize(quint32 display) override;
    quint32 mirrorsDisplay(quint32 display) override;
    std::optional<std::vector<Mode>> allModes(quint32 display) override;
    std::unique_ptr<Configuration> beginConfiguration() override;

    static quint32 mirrorSource(const RandrLayout& layout, quint32 display);

private:
    XDisplay& display_;
};

} // namespace ryn
