/*
 * Keeps a list of the lit displays read through DisplayServices and applies mode and mirror
 * changes through its configurations. refresh rebuilds the whole list and emits displaysChanged on
 * every call. setMode and setMirror begin a configuration; finish completes it, turns a non-zero
 * result code into a message, and refreshes. messageChanged is emitted only when the message
 * differs. With null services the list stays empty and changes fail with a message.
 */
#include "host/control/display_manager.h"

#include "platform/x11/randr_display_services.h"

#include <QSet>

#include <algorithm>

namespace ryn {

namespace {

const UserText noModeText(QStringLiteral("display.err.noMode"));
const UserText noConfigurationText(QStringLiteral("display.err.noConfiguration"));

DisplayManager::Mode modeOf(const DisplayServices::Mode& mode)
{
    return {mode.id, mode.width, mode.height, mode.refresh};
}

} // namespace

std::unique_ptr<DisplayServices> DisplayManager::systemServices()
{
    // No reachable X display means null services.
    std::unique_ptr<XDisplay> display = XDisplay::open();
    if (!display)
        return nullptr;
    return std::make_unique<RandrDisplayServices>(std::move(display));
}

DisplayManager::DisplayManager(std::unique_ptr<DisplayServices> services, QObject* parent)
    : QObject(parent), services_(std::move(services))
{
}

void DisplayManager::setMessage(std::optional<UserText> message)
{
    // An equal message emits nothing, so the same failure twice signals once.
    if (message == message_)
        return;
    message_ = std::move(message);
    emit messageChanged();
}

void DisplayManager::refresh()
{
    std::vector<Display> displays;
    if (services_) {
        for (quint32 id : services_->activeDisplays())
            displays.push_back(displayFor(id));
    }
    // The list is replaced and signalled even when nothing changed.
    displays_ = std::move(displays);
    emit displaysChanged();
}

DisplayManager::Display DisplayManager::displayFor(quint32 id)
{
    Display display;
    display.id = id;
    display.isMain = services_->isMain(id);
    // Built in takes precedence over main when choosing the name key.
    if (services_->isBuiltIn(id))
        display.nameKey = QStringLiteral("display.builtIn");
    else if (display.isMain)
        display.nameKey = QStringLiteral("display.mainName");
    else
        display.nameKey = QStringLiteral("display.secondaryName");
    // Without a current mode, the pixel size stands in, with id 0 and refresh 0.
    if (const auto current = services_->currentMode(id)) {
        display.current = modeOf(*current);
    } else {
        const QSize pixels = services_->pixelSize(id);
        display.current = {0, pixels.width(), pixels.height(), 0};
    }
    display.modes = offeredModes(services_->allModes(id).value_or(std::vector<DisplayServices::Mode>()));
    // A non-zero result names the display being mirrored.
    display.isMirrored = services_->mirrorsDisplay(id) != 0;
    return display;
}

std::vector<DisplayManager::Mode> DisplayManager::offeredModes(const std::vector<DisplayServices::Mode>& all)
{
    std::vector<Mode> modes;
    QSet<QString> sizes;
    for (const DisplayServices::Mode& mode : all) {
        // Modes are keyed by width x height, so of 1920x1080 at 60 and at 50 only the one listed
        // first is kept.
        const QString key = QString::number(mode.width) + QLatin1Char('x') + QString::number(mode.height);
        if (!mode.usableForDesktop || sizes.contains(key))
            continue;
        sizes.insert(key);
        modes.push_back(modeOf(mode));
    }
    // Sorting is by area, descending, in 64 bits. Example: 1920x1080 (2073600) comes before
    // 1600x1200 (1920000). Equal areas keep their listed order.
    std::stable_sort(modes.begin(), modes.end(), [](const Mode& a, const Mode& b) {
        return qint64(a.width) * a.height > qint64(b.width) * b.height;
    });
    return modes;
}

void DisplayManager::setMode(const Mode& mode, quint32 display)
{
    const auto all = services_ ? services_->allModes(display) : std::nullopt;
    // The id must be among the display's modes as read now, so a stale id is refused before any
    // configuration begins.
    const bool known = all && std::any_of(all->begin(), all->end(), [&](const auto& m) { return m.id == mode.id; });
    if (!known) {
        setMessage(noModeText);
        return;
    }
    std::unique_ptr<DisplayServices::Configuration> configuration = services_->beginConfiguration();
    if (!configuration) {
        setMessage(noConfigurationText);
        return;
    }
    configuration->setMode(display, mode.id);
    finish(*configuration, QStringLiteral("display.err.mode"));
}

void DisplayManager::setMirror(bool on)
{
    std::unique_ptr<DisplayServices::Configuration> configuration = services_ ? services_->beginConfiguration() : nullptr;
    if (!configuration) {
        setMessage(noConfigurationText);
        return;
    }
    const auto listedMain = std::find_if(displays_.begin(), displays_.end(), [](const Display& d) { return d.isMain; });
    // The main display comes from the listed displays, else from the services.
    const quint32 main = listedMain != displays_.end() ? listedMain->id : services_->mainDisplay();
    for (const Display& display : displays_) {
        // Every other listed display mirrors main when on; 0 turns mirroring off.
        if (display.id != main)
            configuration->setMirror(display.id, on ? main : 0);
    }
    finish(*configuration, QStringLiteral("display.err.mirror"));
}

void DisplayManager::finish(DisplayServices::Configuration& configuration, const QString& failureKey)
{
    const int code = configuration.complete();
    // Code 0 clears the message; any other code becomes the message's argument.
    setMessage(code == 0 ? std::nullopt : std::optional(UserText(failureKey, {QString::number(code)})));
    // The list is read again even after a failure, so it shows the server's actual state.
    refresh();
}

std::pair<int, int> DisplayManager::capturedFrameSize() const
{
    int width = 0;
    int height = 0;
    for (const Display& display : displays_) {
        // Mirrored displays are skipped because they show another display's picture. Example:
        // 1920x1080 beside 1280x1024 gives 3200 x 1080.
        if (display.isMirrored)
            continue;
        width += display.current.width;
        height = std::max(height, display.current.height);
    }
    return {width, height};
}

} // namespace ryn
