/*
 * Builds a CapturePlan from one snapshot of shareable content. It orders the display IDs with the
 * main one first, picks the display asked for or a fallback, and picks the focused application's
 * largest qualifying window. It then scales the captured source's size to an even output size
 * under the width cap. Every function is static and reads only its arguments.
 */
#include "host/capture/capture_plan.h"

#include <algorithm>

namespace ryn {

namespace {

const ShareableDisplay* displayWithID(const ShareableContent& content, quint32 id)
{
    const auto found = std::find_if(content.displays.begin(), content.displays.end(),
                                    [id](const ShareableDisplay& display) { return display.displayID == id; });
    // The pointer points into content's display list, so it is usable only while that list lives
    // unchanged.
    return found == content.displays.end() ? nullptr : &*found;
}

std::optional<ShareableWindow> largestWindow(const ShareableContent& content, const QString& applicationID)
{
    std::optional<ShareableWindow> chosen;
    qint64 chosenArea = 0;
    for (const ShareableWindow& window : content.windows) {
        if (window.applicationID != applicationID || !window.isOnScreen
            || window.frame.width() <= CapturePlan::smallestWindowSide
            || window.frame.height() <= CapturePlan::smallestWindowSide)
            continue;
        // The area is computed in 64 bits, so large frames cannot overflow an int product.
        const qint64 area = qint64(window.frame.width()) * window.frame.height();
        // Strict greater-than keeps the first of equal-area windows. A side of exactly
        // smallestWindowSide (80) is rejected above, while 81 passes.
        if (!chosen || area > chosenArea) {
            chosen = window;
            chosenArea = area;
        }
    }
    return chosen;
}

} // namespace

QList<quint32> CapturePlan::orderedDisplayIDs(const ShareableContent& content)
{
    QList<quint32> ids;
    for (const ShareableDisplay& display : content.displays)
        ids.append(display.displayID);
    // Moves the main display's ID to the front while the rest keep their content order: {20, 10}
    // with main 10 gives {10, 20}.
    std::stable_partition(ids.begin(), ids.end(), [&](quint32 id) { return id == content.mainDisplayID; });
    return ids;
}

QSize CapturePlan::outputSizeFor(QSizeF source, qint64 widthCap)
{
    // Capping the scale at 1 means the source is never enlarged. A 2560-wide source with cap 1920
    // gets 0.75, and 1440 high becomes 1080.
    const double scale = std::min(double(widthCap) / source.width(), 1.0);
    // int() truncates and & ~1 clears the low bit. For 1117 × (1280/1728) = 827.4, this gives 827
    // and then 826.
    const auto even = [](double x) { return int(x) & ~1; };
    return QSize(even(source.width() * scale), even(source.height() * scale));
}

std::optional<CapturePlan> CapturePlan::choose(const ShareableContent& content, std::optional<quint32> displayID,
                                               const std::optional<QString>& focusedApp, qint64 widthCap)
{
    CapturePlan plan;
    plan.displayIDs = orderedDisplayIDs(content);
    // This check also guarantees that first() below has a display to return.
    if (content.displays.isEmpty())
        return std::nullopt;
    const quint32 wanted = displayID.value_or(content.mainDisplayID);
    // indexOf returns -1 for an ID not in the list, and max clamps that to 0, the front of the
    // ordered list.
    plan.currentDisplayIndex = displayID ? std::max<qint64>(plan.displayIDs.indexOf(*displayID), 0) : 0;
    const ShareableDisplay* display = displayWithID(content, wanted);
    // An asked ID that is gone falls back to the first display in content order, not the main one.
    // Asking 99 on the test desktop gives 20.
    plan.display = display ? *display : content.displays.first();
    if (focusedApp)
        plan.window = largestWindow(content, *focusedApp);
    plan.sourceSize = plan.window ? QSizeF(plan.window->frame.size()) : QSizeF(plan.display.frame.size());
    plan.outputSize = outputSizeFor(plan.sourceSize, widthCap);
    return plan;
}

} // namespace ryn
