/*
 * Wraps a DisplaySettings made by the installed displays factory as a list model. Its
 * displaysChanged signal drives read, which swaps in the whole display list and frame size under a
 * model reset, and the picker's requests go back through chooseMode and setMirror. With no
 * factory, or one that returns null, the row count is zero and every action does nothing.
 */
#include "panel/display_list.h"

#include "panel/panel.h"
#include "panel/texts.h"

#include <QVariantMap>

#include <algorithm>

namespace ryn {

namespace {

// Null when the ports carry no displays factory, which leaves this list empty for its whole life.
std::unique_ptr<DisplaySettings> installedSettings()
{
    const auto& make = Panel::ports().displays;
    return make ? make() : nullptr;
}

// Each mode becomes a map the picker reads: mode id 4 at 1920 by 1080 gives value 4 and text "1920
// × 1080".
QVariantList modeList(const std::vector<DisplaySettings::Mode>& modes)
{
    QVariantList list;
    for (const DisplaySettings::Mode& mode : modes) {
        list << QVariantMap{{QStringLiteral("value"), mode.id},
                            {QStringLiteral("text"), QStringLiteral("%1 × %2").arg(mode.width).arg(mode.height)}};
    }
    return list;
}

} // namespace

DisplayList::DisplayList(QObject* parent) : QAbstractListModel(parent), settings_(installedSettings())
{
    if (!settings_)
        return;
    // Connected only when settings exist, so read never runs on a null settings_.
    connect(settings_.get(), &DisplaySettings::displaysChanged, this, &DisplayList::read);
    connect(settings_.get(), &DisplaySettings::messageChanged, this, &DisplayList::messageChanged);
}

DisplayList::~DisplayList() = default;

int DisplayList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(displays_.size());
}

QVariant DisplayList::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const DisplaySettings::Display& display = displays_[size_t(index.row())];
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
        return display.currentMode;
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
    return frame_.width();
}

int DisplayList::frameHeight() const
{
    return frame_.height();
}

bool DisplayList::anyMirrored() const
{
    return std::any_of(displays_.begin(), displays_.end(), [](const auto& d) { return d.isMirrored; });
}

QString DisplayList::message() const
{
    const std::optional<UserText> message = settings_ ? settings_->message() : std::nullopt;
    return message ? message->in(&Texts::text) : QString();
}

void DisplayList::refresh()
{
    if (settings_)
        settings_->refresh();
}

void DisplayList::read()
{
    // A reset rather than row signals, because the whole vector and the frame are replaced at
    // once; displaysChanged then refreshes count, frame size and anyMirrored.
    beginResetModel();
    displays_ = settings_->displays();
    frame_ = settings_->frameSize();
    endResetModel();
    emit displaysChanged();
}

void DisplayList::chooseMode(quint32 display, qint32 mode)
{
    // displays_ stays empty without settings, so this lookup also keeps setMode from being reached
    // on a null settings_; a display or mode id the shown list lacks does nothing.
    const auto shown = std::find_if(displays_.begin(), displays_.end(), [&](const auto& d) { return d.id == display; });
    if (shown == displays_.end())
        return;
    const auto offered = std::find_if(shown->modes.begin(), shown->modes.end(), [&](const auto& m) { return m.id == mode; });
    if (offered != shown->modes.end())
        settings_->setMode(display, mode);
}

void DisplayList::setMirror(bool on)
{
    if (settings_)
        settings_->setMirror(on);
}

} // namespace ryn
