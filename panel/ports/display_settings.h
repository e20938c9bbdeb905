#pragma once

#include "protocol/store/user_text.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace ryn {

// The lit displays of this machine as the settings page's display card lists and changes them:
// each one's modes, a mode change, mirroring onto the main display, and the size of the picture
// sent to viewers. Read again only when told to refresh and after each change made here. The
// application implements it over the host's display manager, one for each page. Main thread.
class DisplaySettings : public QObject {
    Q_OBJECT

public:
    struct Mode {
        qint32 id = 0;
        int width = 0;
        int height = 0;
    };

    struct Display {
        quint32 id = 0;
        QString nameKey; // text key: built in, main or secondary
        bool isMain = false;
        qint32 currentMode = 0; // 0 when the display reports no current mode
        std::vector<Mode> modes; // the ones offered, one per size, largest area first
        bool isMirrored = false; // it shows another display's picture
    };

    using QObject::QObject;

    virtual std::vector<Display> displays() const = 0;
    // The picture of every display that shows its own: widths side by side, the tallest height.
    virtual QSize frameSize() const = 0;
    // How the last change went wrong; nothing while there is nothing to tell.
    virtual std::optional<UserText> message() const = 0;

    virtual void refresh() = 0;
    // One of the modes the display offers, by its id.
    virtual void setMode(quint32 display, qint32 mode) = 0;
    virtual void setMirror(bool on) = 0;

signals:
    void displaysChanged();
    void messageChanged();
};

} // namespace ryn
