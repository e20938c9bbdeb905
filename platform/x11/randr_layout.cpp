/*
 * Builds a RandrLayout snapshot from one RandR screen-resources query and answers questions about
 * it. read copies the modes, CRTCs and outputs into plain vectors, freeing each Xlib structure as
 * it goes, and discards the whole snapshot if an X error was trapped. The query methods work only
 * on those vectors: activeScreens pairs each connected output with a CRTC that has a mode and a
 * non-empty area. mainScreen, mirrorSource and screenFor all derive their answers from that list,
 * recomputing it on every call.
 */
#include "platform/x11/randr_layout.h"

#include <QSize>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace ryn {

namespace {

// Refresh in Hz is the dot clock over the pixels per frame, e.g. 148500000 / (2200 × 1125) = 60.
// Double-scan modes draw each line twice and interlaced modes show half the lines per field, which
// the line count adjusts for; missing timings give 0.
double refreshOf(const XRRModeInfo& info)
{
    double lines = info.vTotal;
    if (info.modeFlags & RR_DoubleScan)
        lines *= 2;
    if (info.modeFlags & RR_Interlace)
        lines /= 2;
    if (info.hTotal == 0 || lines <= 0)
        return 0;
    return static_cast<double>(info.dotClock) / (static_cast<double>(info.hTotal) * lines);
}

std::vector<quint32> idsOf(const RROutput* ids, int count)
{
    // A negative count is treated as empty.
    return std::vector<quint32>(ids, ids + std::max(count, 0));
}

template <typename Item>
const Item* findById(const std::vector<Item>& items, quint32 id)
{
    const auto found = std::find_if(items.begin(), items.end(), [id](const Item& item) { return item.id == id; });
    // Returns a pointer into the vector, valid while the vector is unchanged; on duplicate ids the
    // first match wins.
    return found == items.end() ? nullptr : &*found;
}

void readScreenSizes(XDisplay& display, RandrLayout& layout)
{
    Display* raw = display.raw();
    const int screen = DefaultScreen(raw);
    layout.screenSize = QSize(DisplayWidth(raw, screen), DisplayHeight(raw, screen));
    layout.screenSizeMillimetres = QSize(DisplayWidthMM(raw, screen), DisplayHeightMM(raw, screen));
    int minWidth = 0;
    int minHeight = 0;
    int maxWidth = 0;
    int maxHeight = 0;
    // Only the maximum is kept; if the range query fails, maxScreenSize stays invalid.
    if (XRRGetScreenSizeRange(raw, display.root(), &minWidth, &minHeight, &maxWidth, &maxHeight))
        layout.maxScreenSize = QSize(maxWidth, maxHeight);
    // Xlib's idea of the screen size is only as fresh as the last configure event it saw; the
    // root window's geometry is always current.
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (XGetGeometry(raw, display.root(), &root, &x, &y, &width, &height, &border, &depth))
        layout.screenSize = QSize(static_cast<int>(width), static_cast<int>(height));
}

} // namespace

std::optional<RandrLayout> RandrLayout::read(XDisplay& display)
{
    // Xlib frees an extension's data only when the connection closes in good order; it must not be
    // set up on a lost one.
    if (display.isLost())
        return std::nullopt;
    Display* raw = display.raw();
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Needs RandR 1.3 or later, which brought XRRGetScreenResourcesCurrent and
    // XRRGetOutputPrimary; a major version above 1 passes whatever its minor.
    if (!XRRQueryExtension(raw, &eventBase, &errorBase) || !XRRQueryVersion(raw, &major, &minor)
        || (major == 1 && minor < 3))
        return std::nullopt;

    XErrorTrap trap(display);
    // The Current variant returns the server's known state without probing the outputs again.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(raw, display.root());
    if (!resources)
        return std::nullopt;
    RandrLayout layout;
    layout.configTimestamp = resources->configTimestamp;
    layout.primary = static_cast<quint32>(XRRGetOutputPrimary(raw, display.root()));
    readScreenSizes(display, layout);
    for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo& info = resources->modes[i];
        layout.modes.push_back({static_cast<quint32>(info.id), static_cast<int>(info.width),
                                static_cast<int>(info.height), refreshOf(info)});
    }
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(raw, resources, resources->crtcs[i]);
        // A CRTC whose info can't be fetched is left out rather than failing the read; outputs
        // below are treated the same way.
        if (!info)
            continue;
        layout.crtcs.push_back({static_cast<quint32>(resources->crtcs[i]),
                                QRect(info->x, info->y, static_cast<int>(info->width), static_cast<int>(info->height)),
                                static_cast<quint32>(info->mode), info->rotation, idsOf(info->outputs, info->noutput)});
        XRRFreeCrtcInfo(info);
    }
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(raw, resources, resources->outputs[i]);
        if (!info)
            continue;
        layout.outputs.push_back({static_cast<quint32>(resources->outputs[i]),
                                  QString::fromUtf8(info->name, info->nameLen), info->connection == RR_Connected,
                                  static_cast<quint32>(info->crtc), idsOf(info->modes, info->nmode)});
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(resources);
    // Any trapped X error voids the whole snapshot, checked only after every structure has been
    // freed.
    if (trap.failed())
        return std::nullopt;
    return layout;
}

std::vector<RandrLayout::Screen> RandrLayout::activeScreens() const
{
    std::vector<Screen> screens;
    for (const Output& out : outputs) {
        const Crtc* scanout = crtc(out.crtc);
        // A connected output whose CRTC has mode 0 or zero-sized bounds, such as a disabled one,
        // is not a screen.
        if (out.connected && scanout && scanout->mode != 0 && !scanout->bounds.isEmpty())
            screens.push_back({out.id, out.name, scanout->bounds});
    }
    return screens;
}

quint32 RandrLayout::mainScreen() const
{
    const std::vector<Screen> screens = activeScreens();
    // With no primary set, primary is 0, which matches no lit output, so the first active screen
    // is used.
    const bool primaryLit = std::any_of(screens.begin(), screens.end(), [&](const Screen& s) { return s.id == primary; });
    if (primaryLit)
        return primary;
    return screens.empty() ? 0 : screens.front().id;
}

quint32 RandrLayout::mirrorSource(quint32 display) const
{
    const std::vector<Screen> screens = activeScreens();
    const auto self = screenFor(display);
    const quint32 main = mainScreen();
    // The main display and any unlit display mirror nothing.
    if (!self || display == main)
        return 0;
    // The main display comes first; the others in RandR's order up to this one.
    std::vector<Screen> earlier;
    for (const Screen& screen : screens) {
        if (screen.id == main)
            earlier.push_back(screen);
    }
    for (const Screen& screen : screens) {
        if (screen.id == display)
            break;
        if (screen.id != main)
            earlier.push_back(screen);
    }
    // With main A at (0,0), then B at (1920,0) and C at (0,0) in RandR's order, C's candidates are
    // A then B, so C mirrors A.
    for (const Screen& screen : earlier) {
        if (screen.bounds.topLeft() == self->bounds.topLeft())
            return screen.id;
    }
    return 0;
}

std::optional<RandrLayout::Screen> RandrLayout::screenFor(std::optional<quint32> display) const
{
    // value_or evaluates mainScreen even when a display is given.
    const quint32 wanted = display.value_or(mainScreen());
    for (const Screen& screen : activeScreens()) {
        if (screen.id == wanted)
            return screen;
    }
    return std::nullopt;
}

const RandrLayout::Output* RandrLayout::output(quint32 id) const
{
    return findById(outputs, id);
}

const RandrLayout::Crtc* RandrLayout::crtc(quint32 id) const
{
    // An output with no CRTC has crtc 0, which short-circuits to null.
    return id == 0 ? nullptr : findById(crtcs, id);
}

const RandrLayout::Mode* RandrLayout::mode(quint32 id) const
{
    return findById(modes, id);
}

QSize RandrLayout::orientedSize(const Mode& m, quint16 rotation)
{
    // Only 90 and 270 degree rotations swap the sides; reflection bits leave the size alone.
    const bool sideways = rotation & (RR_Rotate_90 | RR_Rotate_270);
    return sideways ? QSize(m.height, m.width) : QSize(m.width, m.height);
}

bool RandrLayout::isBuiltIn(const QString& outputName)
{
    // Matched by prefix, so names such as eDP-1 or LVDS1 count.
    static const char* const panels[] = {"eDP", "LVDS", "DSI"};
    return std::any_of(std::begin(panels), std::end(panels),
                       [&](const char* prefix) { return outputName.startsWith(QLatin1String(prefix)); });
}

} // namespace ryn
