#pragma once

#include "platform/x11/x_display.h"

#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace ryn {

// One snapshot of the X screen's displays as RandR describes them: outputs (the connectors and
// the displays on them), CRTCs (what each lit output scans out, and where on the screen) and
// modes. A display's identifier is its RandR output, 32 bits like every X resource.
struct RandrLayout {
    struct Mode {
        quint32 id = 0;
        int width = 0;
        int height = 0;
        double refresh = 0; // Hz; 0 when the mode has no timings (virtual servers)
    };
    struct Crtc {
        quint32 id = 0;
        QRect bounds;
        quint32 mode = 0;
        quint16 rotation = 1;
        std::vector<quint32> outputs;
    };
    struct Output {
        quint32 id = 0;
        QString name;
        bool connected = false;
        quint32 crtc = 0;
        std::vector<quint32> modes;
    };
    // An output that is connected and lit, with the screen area it shows.
    struct Screen {
        quint32 id = 0;
        QString name;
        QRect bounds;
    };

    // Null when the server has no usable RandR (1.3 or later).
    static std::optional<RandrLayout> read(XDisplay& display);

    std::vector<Screen> activeScreens() const;
    // The primary output when it is active, else the first active one; 0 when nothing is lit.
    quint32 mainScreen() const;
    // The display whose picture this one shows, or 0. On X, mirroring is CRTCs that show the same
    // spot of the screen: a display mirrors the first display before it (the main display first,
    // then the others in RandR's order) whose CRTC starts where its own does.
    quint32 mirrorSource(quint32 display) const;
    // The active screen of that display; with none given, the main screen.
    std::optional<Screen> screenFor(std::optional<quint32> display) const;
    const Output* output(quint32 id) const;
    const Crtc* crtc(quint32 id) const;
    const Mode* mode(quint32 id) const;
    // A mode's size as it lands on the screen: width and height swap on a rotated CRTC.
    static QSize orientedSize(const Mode& mode, quint16 rotation);
    // The built-in panel of a laptop, told by the connector names drivers give it.
    static bool isBuiltIn(const QString& outputName);

    std::vector<Output> outputs;
    std::vector<Crtc> crtcs;
    std::vector<Mode> modes;
    quint32 primary = 0;
    unsigned long configTimestamp = 0;
    QSize screenSize;
    QSize maxScreenSize;
    QSize screenSizeMillimetres;
};

} // namespace ryn
