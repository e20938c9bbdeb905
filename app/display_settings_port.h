#pragma once

#include "host/control/display_manager.h"
#include "panel/ports/display_settings.h"

#include <memory>

namespace ryn {

// The settings page's display settings on a display manager of their own, over the given display
// services (this X server's unless told). Main thread.
class DisplaySettingsPort final : public DisplaySettings {
    Q_OBJECT

public:
    explicit DisplaySettingsPort(std::unique_ptr<DisplayServices> services = DisplayManager::systemServices(),
                                 QObject* parent = nullptr);

    std::vector<Display> displays() const override;
    QSize frameSize() const override;
    std::optional<UserText> message() const override;
    void refresh() override;
    void setMode(quint32 display, qint32 mode) override;
    void setMirror(bool on) override;

private:
    DisplayManager manager_;
};

} // namespace ryn
