/*
 * Turns requested mode and mirror changes into a target configuration for each lit display's CRTC.
 * make starts from the current layout with every CRTC marked unchanged, then applies modes and
 * then mirrors, so a mirrored display takes its source's corner after any mode change. A request
 * naming an unlit display, an unknown mode or a mode the output doesn't offer rejects the whole
 * plan. screenSize gives the size needed to cover every target, measured from the origin.
 */
#include "platform/x11/randr_plan.h"

#include <QPoint>

#include <algorithm>

namespace ryn {

namespace {

using Plan = std::vector<RandrPlan::Crtc>;

RandrPlan::Crtc* crtcOf(Plan& plan, quint32 display)
{
    const auto found = std::find_if(plan.begin(), plan.end(), [&](const RandrPlan::Crtc& c) { return c.display == display; });
    return found == plan.end() ? nullptr : &*found;
}

Plan current(const RandrLayout& layout)
{
    Plan plan;
    for (const RandrLayout::Screen& screen : layout.activeScreens()) {
        // activeScreens lists only outputs with an existing CRTC, so both lookups find an entry.
        const RandrLayout::Crtc* crtc = layout.crtc(layout.output(screen.id)->crtc);
        plan.push_back({screen.id, *crtc, false});
    }
    return plan;
}

bool applyModes(const RandrLayout& layout, Plan& plan, const QMap<quint32, quint32>& modes)
{
    for (auto it = modes.cbegin(); it != modes.cend(); ++it) {
        RandrPlan::Crtc* crtc = crtcOf(plan, it.key());
        const RandrLayout::Mode* mode = layout.mode(it.value());
        if (!crtc || !mode)
            return false;
        const std::vector<quint32>& offered = layout.output(it.key())->modes;
        if (std::find(offered.begin(), offered.end(), mode->id) == offered.end())
            return false;
        crtc->target.mode = mode->id;
        // Only the size changes, keeping position and rotation: a 1280×1024 mode on a CRTC rotated
        // 90 degrees gives bounds 1024×1280.
        crtc->target.bounds.setSize(RandrLayout::orientedSize(*mode, crtc->target.rotation));
        crtc->changed = true;
    }
    return true;
}

bool applyMirrors(const RandrLayout& layout, Plan& plan, const QMap<quint32, quint32>& mirrors)
{
    for (auto it = mirrors.cbegin(); it != mirrors.cend(); ++it) {
        RandrPlan::Crtc* crtc = crtcOf(plan, it.key());
        const RandrPlan::Crtc* source = it.value() != 0 ? crtcOf(plan, it.value()) : nullptr;
        if (!crtc || (it.value() != 0 && !source))
            return false;
        // Mirroring a display onto itself leaves it where it is.
        if (source && source != crtc) {
            crtc->target.bounds.moveTopLeft(source->target.bounds.topLeft());
            crtc->changed = true;
        }
    }
    const RandrPlan::Crtc* main = crtcOf(plan, layout.mainScreen());
    // A display asked to stop mirroring that mirrors something now is moved past the right edge of
    // every other display not set to mirror one, level with the main display's top: with main at
    // (0,0) 1920 wide, it moves to (1920,0).
    for (auto it = mirrors.cbegin(); it != mirrors.cend(); ++it) {
        if (it.value() != 0 || layout.mirrorSource(it.key()) == 0)
            continue;
        RandrPlan::Crtc* crtc = crtcOf(plan, it.key());
        int right = 0;
        for (const RandrPlan::Crtc& other : plan) {
            if (&other != crtc && mirrors.value(other.display, 0) == 0)
                right = std::max(right, other.target.bounds.x() + other.target.bounds.width());
        }
        crtc->target.bounds.moveTopLeft(QPoint(right, main ? main->target.bounds.y() : 0));
        crtc->changed = true;
    }
    return true;
}

} // namespace

std::optional<std::vector<RandrPlan::Crtc>> RandrPlan::make(const RandrLayout& layout,
                                                            const QMap<quint32, quint32>& modes,
                                                            const QMap<quint32, quint32>& mirrors)
{
    Plan plan = current(layout);
    if (!applyModes(layout, plan, modes) || !applyMirrors(layout, plan, mirrors))
        return std::nullopt;
    return plan;
}

QSize RandrPlan::screenSize(const std::vector<Crtc>& plan)
{
    int width = 0;
    int height = 0;
    for (const Crtc& crtc : plan) {
        width = std::max(width, crtc.target.bounds.x() + crtc.target.bounds.width());
        height = std::max(height, crtc.target.bounds.y() + crtc.target.bounds.height());
    }
    // CRTCs at (0,0) 1920×1080 and (1920,0) 1280×1024 give 3200×1080.
    return QSize(width, height);
}

} // namespace ryn
