/*
 * Answers questions about the X screen's displays and applies mode and mirror changes through
 * RandR. Each query reads a fresh RandrLayout snapshot from the connection and follows the display
 * to its output, CRTC and mode, giving an empty result as soon as a link is missing. A change
 * starts with beginConfiguration and collects setMode and setMirror calls in maps keyed by
 * display. Only complete() talks to the server: it turns the maps into a plan per CRTC, checks the
 * new screen size against the server's maximum, applies the plan inside a server grab and reads
 * the layout back to confirm it.
 */
#include "platform/x11/randr_display_services.h"

#include "platform/x11/randr_plan.h"

#include <QMap>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>

namespace ryn {

namespace {

// Reports the mode as it lands on the screen, so a 1920×1080 mode on a CRTC rotated 90 degrees
// gives width 1080 and height 1920; the last field is always true here.
DisplayServices::Mode modeFor(const RandrLayout::Mode& mode, quint16 rotation)
{
    const QSize size = RandrLayout::orientedSize(mode, rotation);
    return {static_cast<qint32>(mode.id), size.width(), size.height(), mode.refresh, true};
}

// Applies the collected changes in one grab of the server, the way xrandr does: the screen grows
// first so that every CRTC fits at each step, the CRTCs change, and the screen then takes the size
// of the new layout. Failure codes are the RandR status of a refused change, the X error of a
// failed request, or RRSetConfigFailed when the result is not what was asked for.
class RandrConfiguration final : public DisplayServices::Configuration {
public:
    explicit RandrConfiguration(XDisplay& display) : display_(display) {}

    // A later call for the same display replaces the earlier one, since each map holds one entry
    // per display; nothing reaches the server before complete().
    void setMode(quint32 display, qint32 mode) override { modes_[display] = static_cast<quint32>(mode); }
    void setMirror(quint32 display, quint32 source) override { mirrors_[display] = source; }

    int complete() override
    {
        // The layout is read here rather than kept from beginConfiguration, so the plan starts
        // from the server's state at the moment of applying.
        const std::optional<RandrLayout> layout = RandrLayout::read(display_);
        if (!layout)
            return RRSetConfigFailed;
        const auto plans = RandrPlan::make(*layout, modes_, mirrors_);
        if (!plans)
            return RRSetConfigFailed;
        const QSize screen = RandrPlan::screenSize(*plans);
        // When the server reported no size range, maxScreenSize stays invalid and no limit is
        // checked.
        if (!layout->maxScreenSize.isEmpty()
            && (screen.width() > layout->maxScreenSize.width() || screen.height() > layout->maxScreenSize.height()))
            return RRSetConfigFailed;
        // A nonzero code from apply is returned as it is; a zero code still needs the read-back,
        // since the server can accept every request yet show something else.
        if (const int code = apply(*layout, *plans, screen))
            return code;
        return tookEffect(*plans) ? 0 : RRSetConfigFailed;
    }

private:
    int apply(const RandrLayout& layout, const std::vector<RandrPlan::Crtc>& plans, QSize screen)
    {
        Display* raw = display_.raw();
        XErrorTrap trap(display_);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(raw, display_.root());
        if (!resources)
            return RRSetConfigFailed;
        // The grab keeps other clients from seeing or acting on a half-applied layout between the
        // size and CRTC requests.
        XGrabServer(raw);
        // The screen first covers both the old and the new layout, e.g. old 1920×1080 and new
        // 1280×2048 give 1920×2048, so no CRTC falls outside it at any step.
        const QSize grown = layout.screenSize.expandedTo(screen);
        if (grown != layout.screenSize)
            setScreenSize(layout, grown);
        int status = RRSetConfigSuccess;
        for (const RandrPlan::Crtc& plan : plans) {
            // Unchanged CRTCs are not touched, and after the first refused change the remaining
            // CRTCs are skipped.
            if (!plan.changed || status != RRSetConfigSuccess)
                continue;
            const RandrLayout::Crtc& target = plan.target;
            // RROutput is an XID, an unsigned long in Xlib, so the quint32 ids are copied into a
            // vector of that type.
            std::vector<RROutput> outputs(target.outputs.begin(), target.outputs.end());
            status = XRRSetCrtcConfig(raw, resources, target.id, CurrentTime, target.bounds.x(), target.bounds.y(),
                                      target.mode, target.rotation, outputs.data(), static_cast<int>(outputs.size()));
        }
        // The screen shrinks to the new layout's size only when every CRTC change succeeded; after
        // a failure the grown size stays.
        if (status == RRSetConfigSuccess && screen != grown)
            setScreenSize(layout, screen);
        XUngrabServer(raw);
        XRRFreeScreenResources(resources);
        const int error = trap.errorCode();
        // A RandR status from a refused change takes precedence over a trapped X error.
        return status != RRSetConfigSuccess ? status : error;
    }

    // Keeps the screen's resolution in dots per millimetre while its size in pixels changes.
    void setScreenSize(const RandrLayout& layout, QSize size)
    {
        // Scales by the old millimetres per pixel: 1920 pixels at 508 mm is about 0.2646 mm per
        // pixel, so 2560 pixels gives 677 mm. Without a usable old size it assumes 96 dots per
        // inch, and it never gives less than 1 mm.
        const auto millimetres = [](int pixels, int oldPixels, int oldMillimetres) {
            const double perPixel = oldPixels > 0 && oldMillimetres > 0 ? double(oldMillimetres) / oldPixels : 25.4 / 96;
            return std::max(1, static_cast<int>(std::lround(pixels * perPixel)));
        };
        XRRSetScreenSize(display_.raw(), display_.root(), size.width(), size.height(),
                         millimetres(size.width(), layout.screenSize.width(), layout.screenSizeMillimetres.width()),
                         millimetres(size.height(), layout.screenSize.height(), layout.screenSizeMillimetres.height()));
    }

    // Checks only the mode and top-left corner of each changed CRTC; rotation and outputs are not
    // compared, and a changed CRTC missing from the new layout counts as a failure.
    bool tookEffect(const std::vector<RandrPlan::Crtc>& plans)
    {
        const std::optional<RandrLayout> after = RandrLayout::read(display_);
        if (!after)
            return false;
        return std::all_of(plans.begin(), plans.end(), [&](const RandrPlan::Crtc& plan) {
            const RandrLayout::Crtc* crtc = after->crtc(plan.target.id);
            return !plan.changed
                || (crtc && crtc->mode == plan.target.mode && crtc->bounds.topLeft() == plan.target.bounds.topLeft());
        });
    }

    XDisplay& display_;
    // Display id to requested mode id.
    QMap<quint32, quint32> modes_;
    // Display id to the display it should mirror; a source of 0 asks it to stop mirroring.
    QMap<quint32, quint32> mirrors_;
};

} // namespace

// Connected, lit outputs in RandR's order; empty when RandR can't be read.
std::vector<quint32> RandrDisplayServices::activeDisplays()
{
    std::vector<quint32> ids;
    if (const auto layout = RandrLayout::read(*display_)) {
        for (const RandrLayout::Screen& screen : layout->activeScreens())
            ids.push_back(screen.id);
    }
    return ids;
}

bool RandrDisplayServices::isBuiltIn(quint32 display)
{
    const auto layout = RandrLayout::read(*display_);
    const RandrLayout::Output* output = layout ? layout->output(display) : nullptr;
    return output && RandrLayout::isBuiltIn(output->name);
}

bool RandrDisplayServices::isMain(quint32 display)
{
    // 0 is never main, so it can't match the 0 that mainDisplay gives when nothing is lit.
    return display != 0 && mainDisplay() == display;
}

quint32 RandrDisplayServices::mainDisplay()
{
    const auto layout = RandrLayout::read(*display_);
    return layout ? layout->mainScreen() : 0;
}

std::optional<DisplayServices::Mode> RandrDisplayServices::currentMode(quint32 display)
{
    const auto layout = RandrLayout::read(*display_);
    const RandrLayout::Output* output = layout ? layout->output(display) : nullptr;
    // An output with no CRTC (id 0) or a CRTC whose mode isn't in the resources yields nullopt.
    const RandrLayout::Crtc* crtc = output ? layout->crtc(output->crtc) : nullptr;
    const RandrLayout::Mode* mode = crtc ? layout->mode(crtc->mode) : nullptr;
    if (!mode)
        return std::nullopt;
    return modeFor(*mode, crtc->rotation);
}

QSize RandrDisplayServices::pixelSize(quint32 display)
{
    const auto layout = RandrLayout::read(*display_);
    // Passing a plain id never falls back to the main screen; the size is the CRTC's on-screen
    // bounds, already rotated, and an unlit display gives an invalid QSize.
    const auto screen = layout ? layout->screenFor(display) : std::nullopt;
    return screen ? screen->bounds.size() : QSize();
}

quint32 RandrDisplayServices::mirrorsDisplay(quint32 display)
{
    const auto layout = RandrLayout::read(*display_);
    return layout ? layout->mirrorSource(display) : 0;
}

std::optional<std::vector<DisplayServices::Mode>> RandrDisplayServices::allModes(quint32 display)
{
    const auto layout = RandrLayout::read(*display_);
    const RandrLayout::Output* output = layout ? layout->output(display) : nullptr;
    if (!output)
        return std::nullopt;
    const RandrLayout::Crtc* crtc = layout->crtc(output->crtc);
    // A display with no CRTC reports its modes unrotated.
    const quint16 rotation = crtc ? crtc->rotation : quint16(RR_Rotate_0);
    std::vector<Mode> modes;
    // Mode ids the output lists but the screen resources lack are dropped.
    for (quint32 id : output->modes) {
        if (const RandrLayout::Mode* mode = layout->mode(id))
            modes.push_back(modeFor(*mode, rotation));
    }
    return modes;
}

std::unique_ptr<DisplayServices::Configuration> RandrDisplayServices::beginConfiguration()
{
    // Returns null on a lost connection or a server without RandR 1.3 or later.
    if (display_->isLost() || !RandrLayout::read(*display_))
        return nullptr;
    return std::make_unique<RandrConfiguration>(*display_);
}

} // namespace ryn
