#pragma once

#include "platform/x11/display_services.h"
#include "platform/x11/randr_layout.h"

#include <memory>
#include <utility>

namespace ryn {

// The display services over RandR. A display is a lit output; mirroring is two CRTCs showing the
// same spot of the screen (RandrLayout::mirrorSource).
//
// The X server keeps no configuration of its own: a change lasts as long as the X session.
class RandrDisplayServices final : public DisplayServices {
public:
    explicit RandrDisplayServices(std::unique_ptr<XDisplay> display) : display_(std::move(display)) {}

    std::vector<quint32> activeDisplays() override;
    bool isBuiltIn(quint32 display) override;
    bool isMain(quint32 display) override;
    quint32 mainDisplay() override;
    std::optional<Mode> currentMode(quint32 display) override;
    QSize pixelSize(quint32 display) override;
    quint32 mirrorsDisplay(quint32 display) override;
    std::optional<std::vector<Mode>> allModes(quint32 display) override;
    std::unique_ptr<Configuration> beginConfiguration() override;

private:
    std::unique_ptr<XDisplay> display_;
};

} // namespace ryn
