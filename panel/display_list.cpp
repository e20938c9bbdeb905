#include "panel/display_list.h"

#include "host/control/display_manager.h"
#include "panel/panel.h"
#include "panel/texts.h"

#include <QVariantMap>

#include <algorithm>

namespace ryn {

namespace {

std::unique_ptr<DisplayServices> installedServices()
{
    const auto& make = Panel::ports().displayServices;
    return make ? make() : DisplayManager::systemServices();
}

QVariantList modeList(const std::vector<DisplayManager::Mode>& modes)
{
    QVariantList list;
    for (const DisplayManager::Mode& mode : modes) {
        list << QVariantMap{{QStringLiteral("value"), mode.id},
                            {QStringLiteral("text"), QStringLiteral("%1 × %2").arg(mode.width).arg(mode.height)}};
    }
    return list;
}

} // namespace

DisplayList::DisplayList(QObject* parent)
    : QAbstractListModel(parent), manager_(std::make_unique<DisplayManager>(installedServices()))
{
    connect(manager_.get(), &DisplayManager::displaysChanged, this, [this] {
        beginResetModel();
        endResetModel();
        emit displaysChanged();
    });
    connect(manager_.get(), &DisplayManager::messageChanged, this, &DisplayList::messageChanged);
}

DisplayList::~DisplayList() = default;

int DisplayList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(manager_->displays().size());
}

QVariant DisplayList::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const DisplayManager::Display& display = manager_->displays()[size_t(index.row())];
    switch (role) {
    case DisplayIdRole:
        return display.id;
    case NameKeyRole:
        return display.nameKey;
    case IsMainRole:
        return display.isMain;
    case ModesRole:
        return modeList(display.modes);
    case CurrentModeRole:
        return display.current.id;
    }
    return {};
}

QHash<int, QByteArray> DisplayList::roleNames() const
{
    return {{DisplayIdRole, "displayId"},
            {NameKeyRole, "nameKey"},
            {IsMainRole, "isMain"},
            {ModesRole, "modes"},
            {CurrentModeRole, "currentMode"}};
}

int DisplayList::frameWidth() const
{
    return manager_->capturedFrameSize().first;
}

int DisplayList::frameHeight() const
{
    return manager_->capturedFrameSize().second;
}

bool DisplayList::anyMirrored() const
{
    const auto& displays = manager_->displays();
    return std::any_of(displays.begin(), displays.end(), [](const auto& d) { return d.isMirrored; });
}

QString DisplayList::message() const
{
    const std::optional<UserText>& message = manager_->message();
    return message ? message->in(&Texts::text) : QString();
}

void DisplayList::refresh()
{
    manager_->refresh();
}

void DisplayList::chooseMode(quint32 display, qint32 mode)
{
    const auto& displays = manager_->displays();
    const auto shown = std::find_if(displays.begin(), displays.end(), [&](const auto& d) { return d.id == display; });
    if (shown == displays.end())
        return;
    const auto offered = std::find_if(shown->modes.begin(), shown->modes.end(), [&](const auto& m) { return m.id == mode; });
    if (offered != shown->modes.end())
        manager_->setMode(*offered, display);
}

void DisplayList::setMirror(bool on)
{
    manager_->setMirror(on);
}

} // namespace ryn
