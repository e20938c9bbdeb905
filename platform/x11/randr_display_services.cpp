#include "platform/x11/randr_display_services.h"

#include <QMap>
#include <QPoint>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>

namespace ryn {

namespace {

std::optional<RandrLayout::Screen> screenOf(const RandrLayout& layout, quint32 display)
{
    for (const RandrLayout::Screen& screen : layout.activeScreens()) {
        if (screen.id == display)
            return screen;
    }
    return std::nullopt;
}

DisplayServices::Mode modeFor(const RandrLayout::Mode& mode, quint16 rotation)
{
    const QSize size = RandrLayout::orientedSize(mode, rotation);
    return {static_cast<qint32>(mode.id), size.width(), size.height(), mode.refresh, true};
}

// What one lit CRTC is to show once the configuration is applied.
struct CrtcPlan {
    quint32 display = 0;
    quint32 crtc = 0;
    quint32 mode = 0;
    QRect bounds;
    quint16 rotation = 1;
    std::vector<quint32> outputs;
    bool changed = false;
};

// Applies the collected changes in one grab of the server, the way xrandr does: the screen grows
// first so that every CRTC fits at each step, the CRTCs change, and the screen then takes the size
// of the new layout. Failure codes are the RandR status of a refused change, the X error of a
// failed request, or RRSetConfigFailed when the result is not what was asked for.
class RandrConfiguration final : public DisplayServices::Configuration {
public:
    explicit RandrConfiguration(XDisplay& display) : display_(display) {}

    void setMode(quint32 display, qint32 mode) override { modes_[display] = static_cast<quint32>(mode); }
    void setMirror(quint32 display, quint32 source) override { mirrors_[display] = source; }

    int complete() override
    {
        const std::optional<RandrLayout> layout = RandrLayout::read(display_);
        if (!layout)
            return RRSetConfigFailed;
        std::vector<CrtcPlan> plans = planFrom(*layout);
        if (!applyModes(*layout, plans))
            return RRSetConfigFailed;
        applyMirrors(*layout, plans);
        const QSize screen = screenSizeFor(plans);
        if (!layout->maxScreenSize.isEmpty()
            && (screen.width() > layout->maxScreenSize.width() || screen.height() > layout->maxScreenSize.height()))
            return RRSetConfigFailed;
        if (const int code = apply(*layout, plans, screen))
            return code;
        return tookEffect(plans) ? 0 : RRSetConfigFailed;
    }

private:
    static std::vector<CrtcPlan> planFrom(const RandrLayout& layout)
    {
        std::vector<CrtcPlan> plans;
        for (const RandrLayout::Screen& screen : layout.activeScreens()) {
            const RandrLayout::Crtc* crtc = layout.crtc(layout.output(screen.id)->crtc);
            plans.push_back({screen.id, crtc->id, crtc->mode, crtc->bounds, crtc->rotation, crtc->outputs, false});
        }
        return plans;
    }

    bool applyModes(const RandrLayout& layout, std::vector<CrtcPlan>& plans) const
    {
        for (auto it = modes_.cbegin(); it != modes_.cend(); ++it) {
            CrtcPlan* plan = planOf(plans, it.key());
            const RandrLayout::Output* output = layout.output(it.key());
            const RandrLayout::Mode* mode = layout.mode(it.value());
            if (!plan || !output || !mode
                || std::find(output->modes.begin(), output->modes.end(), mode->id) == output->modes.end())
                return false;
            plan->mode = mode->id;
            plan->bounds.setSize(RandrLayout::orientedSize(*mode, plan->rotation));
            plan->changed = true;
        }
        return true;
    }

    // Mirrors take their source's origin; a display that stops mirroring is placed to the right of
    // everything shown so far, level with the main display.
    void applyMirrors(const RandrLayout& layout, std::vector<CrtcPlan>& plans) const
    {
        const CrtcPlan* main = planOf(plans, layout.mainScreen());
        for (auto it = mirrors_.cbegin(); it != mirrors_.cend(); ++it) {
            CrtcPlan* plan = planOf(plans, it.key());
            const CrtcPlan* source = planOf(plans, it.value());
            if (plan && source && plan != source) {
                plan->bounds.moveTopLeft(source->bounds.topLeft());
                plan->changed = true;
            }
        }
        for (auto it = mirrors_.cbegin(); it != mirrors_.cend(); ++it) {
            CrtcPlan* plan = planOf(plans, it.key());
            if (!plan || it.value() != 0 || RandrDisplayServices::mirrorSource(layout, it.key()) == 0)
                continue;
            int right = 0;
            for (const CrtcPlan& other : plans) {
                if (&other != plan && mirrorOfPlan(plans, other) == nullptr)
                    right = std::max(right, other.bounds.x() + other.bounds.width());
            }
            plan->bounds.moveTopLeft(QPoint(right, main ? main->bounds.y() : 0));
            plan->changed = true;
        }
    }

    const CrtcPlan* mirrorOfPlan(const std::vector<CrtcPlan>& plans, const CrtcPlan& plan) const
    {
        const auto source = mirrors_.constFind(plan.display);
        return source == mirrors_.constEnd() ? nullptr : planOf(plans, *source);
    }

    // For plans and const plans alike.
    template <typename Plans>
    static auto planOf(Plans& plans, quint32 display) -> decltype(&plans.front())
    {
        const auto found = std::find_if(plans.begin(), plans.end(), [&](const CrtcPlan& p) { return p.display == display; });
        return found == plans.end() ? nullptr : &*found;
    }

    static QSize screenSizeFor(const std::vector<CrtcPlan>& plans)
    {
        int width = 0;
        int height = 0;
        for (const CrtcPlan& plan : plans) {
            width = std::max(width, plan.bounds.x() + plan.bounds.width());
            height = std::max(height, plan.bounds.y() + plan.bounds.height());
        }
        return QSize(width, height);
    }

    int apply(const RandrLayout& layout, const std::vector<CrtcPlan>& plans, QSize screen)
    {
        Display* raw = display_.raw();
        XErrorTrap trap(display_);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(raw, display_.root());
        if (!resources)
            return RRSetConfigFailed;
        XGrabServer(raw);
        const QSize grown = layout.screenSize.expandedTo(screen);
        if (grown != layout.screenSize)
            setScreenSize(layout, grown);
        int status = RRSetConfigSuccess;
        for (const CrtcPlan& plan : plans) {
            if (!plan.changed || status != RRSetConfigSuccess)
                continue;
            std::vector<RROutput> outputs(plan.outputs.begin(), plan.outputs.end());
            status = XRRSetCrtcConfig(raw, resources, plan.crtc, CurrentTime, plan.bounds.x(), plan.bounds.y(),
                                      plan.mode, plan.rotation, outputs.data(), static_cast<int>(outputs.size()));
        }
        if (status == RRSetConfigSuccess && screen != grown)
            setScreenSize(layout, screen);
        XUngrabServer(raw);
        XRRFreeScreenResources(resources);
        const int error = trap.errorCode();
        return status != RRSetConfigSuccess ? status : error;
    }

    // Keeps the screen's resolution in dots per millimetre while its size in pixels changes.
    void setScreenSize(const RandrLayout& layout, QSize size)
    {
        const auto millimetres = [](int pixels, int oldPixels, int oldMillimetres) {
            const double perPixel = oldPixels > 0 && oldMillimetres > 0 ? double(oldMillimetres) / oldPixels : 25.4 / 96;
            return std::max(1, static_cast<int>(std::lround(pixels * perPixel)));
        };
        XRRSetScreenSize(display_.raw(), display_.root(), size.width(), size.height(),
                         millimetres(size.width(), layout.screenSize.width(), layout.screenSizeMillimetres.width()),
                         millimetres(size.height(), layout.screenSize.height(), layout.screenSizeMillimetres.height()));
    }

    bool tookEffect(const std::vector<CrtcPlan>& plans)
    {
        const std::optional<RandrLayout> after = RandrLayout::read(display_);
        if (!after)
            return false;
        return std::all_of(plans.begin(), plans.end(), [&](const CrtcPlan& plan) {
            const RandrLayout::Crtc* crtc = after->crtc(plan.crtc);
            return !plan.changed || (crtc && crtc->mode == plan.mode && crtc->bounds.topLeft() == plan.bounds.topLeft());
        });
    }

    XDisplay& display_;
    QMap<quint32, quint32> modes_;
    QMap<quint32, quint32> mirrors_;
};

} // namespace

std::vector<quint32> RandrDisplayServices::activeDisplays()
{
    std::vector<quint32> ids;
    if (const auto layout = RandrLayout::read(display_)) {
        for (const RandrLayout::Screen& screen : layout->activeScreens())
            ids.push_back(screen.id);
    }
    return ids;
}

bool RandrDisplayServices::isBuiltIn(quint32 display)
{
    const auto layout = RandrLayout::read(display_);
    const RandrLayout::Output* output = layout ? layout->output(display) : nullptr;
    return output && RandrLayout::isBuiltIn(output->name);
}

bool RandrDisplayServices::isMain(quint32 display)
{
    return display != 0 && mainDisplay() == display;
}

quint32 RandrDisplayServices::mainDisplay()
{
    const auto layout = RandrLayout::read(display_);
    return layout ? layout->mainScreen() : 0;
}

std::optional<DisplayServices::Mode> RandrDisplayServices::currentMode(quint32 display)
{
    const auto layout = RandrLayout::read(display_);
    const RandrLayout::Output* output = layout ? layout->output(display) : nullptr;
    const RandrLayout::Crtc* crtc = output ? layout->crtc(output->crtc) : nullptr;
    const RandrLayout::Mode* mode = crtc ? layout->mode(crtc->mode) : nullptr;
    if (!mode)
        return std::nullopt;
    return modeFor(*mode, crtc->rotation);
}

QSize RandrDisplayServices::pixelSize(quint32 display)
{
    const auto layout = RandrLayout::read(display_);
    const auto screen = layout ? screenOf(*layout, display) : std::nullopt;
    return screen ? screen->bounds.size() : QSize();
}

quint32 RandrDisplayServices::mirrorsDisplay(quint32 display)
{
    const auto layout = RandrLayout::read(display_);
    return layout ? mirrorSource(*layout, display) : 0;
}

quint32 RandrDisplayServices::mirrorSource(const RandrLayout& layout, quint32 display)
{
    const std::vector<RandrLayout::Screen> screens = layout.activeScreens();
    const auto self = screenOf(layout, display);
    const quint32 main = layout.mainScreen();
    if (!self || display == main)
        return 0;
    // The main display comes first; the others in RandR's order up to this one.
    std::vector<RandrLayout::Screen> earlier;
    for (const RandrLayout::Screen& screen : screens) {
        if (screen.id == main)
            earlier.push_back(screen);
    }
    for (const RandrLayout::Screen& screen : screens) {
        if (screen.id == display)
            break;
        if (screen.id != main)
            earlier.push_back(screen);
    }
    for (const RandrLayout::Screen& screen : earlier) {
        if (screen.bounds.topLeft() == self->bounds.topLeft())
            return screen.id;
    }
    return 0;
}

std::optional<std::vector<DisplayServices::Mode>> RandrDisplayServices::allModes(quint32 display)
{
    const auto layout = RandrLayout::read(display_);
    const RandrLayout::Output* output = layout ? layout->output(display) : nullptr;
    if (!output)
        return std::nullopt;
    const RandrLayout::Crtc* crtc = layout->crtc(output->crtc);
    const quint16 rotation = crtc ? crtc->rotation : quint16(RR_Rotate_0);
    std::vector<Mode> modes;
    for (quint32 id : output->modes) {
        if (const RandrLayout::Mode* mode = layout->mode(id))
            modes.push_back(modeFor(*mode, rotation));
    }
    return modes;
}

std::unique_ptr<DisplayServices::Configuration> RandrDisplayServices::beginConfiguration()
{
    if (display_.isLost() || !RandrLayout::read(display_))
        return nullptr;
    return std::make_unique<RandrConfiguration>(display_);
}

} // namespace ryn
