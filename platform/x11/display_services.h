#pragma once

#include <QSize>

#include <memory>
#include <optional>
#include <vector>

namespace ryn {

// The display services that the display settings need: which displays are lit, their modes, and a
// configuration transaction that changes modes and mirroring. Displays and modes are named by
// numbers the service hands out; 0 names no display.
class DisplayServices {
public:
    struct Mode {
        qint32 id = 0;
        int width = 0;  // the desktop size the mode gives
        int height = 0;
        double refresh = 0; // Hz, 0 when unknown
        bool usableForDesktop = true;
    };

    // Collects changes and applies them together on `complete`.
    class Configuration {
    public:
        virtual ~Configuration() = default;
        virtual void setMode(quint32 display, qint32 mode) = 0;
        // Shows `source`'s picture on `display`; source 0 gives the display its own picture again.
        virtual void setMirror(quint32 display, quint32 source) = 0;
        // 0 when every change took effect, else a code for the failure.
        virtual int complete() = 0;
    };

    virtual ~DisplayServices() = default;

    // The lit displays, in the system's order.
    virtual std::vector<quint32> activeDisplays() = 0;
    virtual bool isBuiltIn(quint32 display) = 0;
    virtual bool isMain(quint32 display) = 0;
    virtual quint32 mainDisplay() = 0;
    virtual std::optional<Mode> currentMode(quint32 display) = 0;
    virtual QSize pixelSize(quint32 display) = 0;
    // The display whose picture this one shows, or 0 when it shows its own.
    virtual quint32 mirrorsDisplay(quint32 display) = 0;
    // Every mode of the display, or nothing when they cannot be listed.
    virtual std::optional<std::vector<Mode>> allModes(quint32 display) = 0;
    // Null when no configuration can be begun.
    virtual std::unique_ptr<Configuration> beginConfiguration() = 0;
};

} // namespace ryn
