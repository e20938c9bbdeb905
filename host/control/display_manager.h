#pragma once

#include "platform/x11/display_services.h"
#include "protocol/store/user_text.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ryn {

// The lit displays of this machine for the settings page's display card: their modes, a mode
// change, mirroring onto the main display, and the size of the picture sent to viewers. Lives on
// the user-interface thread. Changes go through the display services; the X server keeps them for
// the rest of the X session only, as it has no lasting display configuration of its own.
class DisplayManager : public QObject {
    Q_OBJECT

public:
    struct Mode {
        qint32 id = 0; // 0 when the display reports no current mode
        int width = 0;
        int height = 0;
        double refresh = 0;

        bool operator==(const Mode&) const = default;
    };

    struct Display {
        quint32 id = 0;
        QString nameKey; // text key: built in, main or secondary
        bool isMain = false;
        Mode current;
        std::vector<Mode> modes; // usable, one per size, largest area first
        bool isMirrored = false; // it shows another display's picture

        bool operator==(const Display&) const = default;
    };

    // The display services of this machine's X server, or null when none can be reached.
    static std::unique_ptr<DisplayServices> systemServices();

    explicit DisplayManager(std::unique_ptr<DisplayServices> services = systemServices(), QObject* parent = nullptr);

    const std::vector<Display>& displays() const { return displays_; }
    const std::optional<UserText>& message() const { return message_; }
    void setMessage(std::optional<UserText> message);

    void refresh();
    // Only the mode's id counts.
    void setMode(const Mode& mode, quint32 display);
    void setMirror(bool on);
    // The picture of every display that shows its own: widths side by side, the tallest height.
    std::pair<int, int> capturedFrameSize() const;

    // The modes offered for a display: usable ones, the first of each size, largest area first.
    static std::vector<Mode> offeredModes(const std::vector<DisplayServices::Mode>& all);

signals:
    void displaysChanged();
    void messageChanged();

private:
    Display displayFor(quint32 id);
    // Completes a configuration: the message tells how it went, and the displays are read again.
    void finish(DisplayServices::Configuration& configuration, const QString& failureKey);

    std::unique_ptr<DisplayServices> services_;
    std::vector<Display> displays_;
    std::optional<UserText> message_;
};

} // namespace ryn
