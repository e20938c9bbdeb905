/*
 * Turns the enabled group named by titleKey_ into tiles for a panel and sends a chosen tile to the
 * host. attach ties the screen's shortcutGroupsChanged to tilesChanged. The group is looked up
 * from the screen's group source on each read rather than kept. A tile either sends its action
 * name as a control message or presses its key with its modifier bits, then passes a notice to
 * notify.
 */
#include "viewer/window/shortcuts_panel_model.h"

#include "protocol/session/control_payloads.h"
#include "protocol/store/user_text.h"
#include "viewer/client/stream_client.h"
#include "viewer/window/remote_screen_model.h"
#include "viewer/window/shortcut_group_source.h"

namespace ryn {

std::optional<ShortcutGroup> ShortcutsPanelModel::openGroup(const QList<ShortcutGroup>& enabled,
                                                            const QString& titleKey)
{
    for (const ShortcutGroup& group : enabled) {
        if (group.titleKey == titleKey)
            return group;
    }
    return std::nullopt;
}

int ShortcutsPanelModel::rowCount(const std::optional<ShortcutGroup>& group)
{
    // Three tiles to a row, rounded up: 7 shortcuts give (7 + 2) / 3 = 3, 4 give 2; no group gives
    // 0.
    return group ? int((group->items.size() + 2) / 3) : 0;
}

void ShortcutsPanelModel::attach(RemoteScreenModel& screen)
{
    connect(&screen, &RemoteScreenModel::shortcutGroupsChanged, this, &ShortcutsPanelModel::tilesChanged);
    emit tilesChanged();
}

void ShortcutsPanelModel::setTitleKey(const QString& key)
{
    // exchange hands back the old key; the same key again changes and signals nothing.
    if (std::exchange(titleKey_, key) == key)
        return;
    emit titleKeyChanged();
    emit tilesChanged();
}

std::optional<ShortcutGroup> ShortcutsPanelModel::group() const
{
    const ShortcutGroupSource* source = screen() ? screen()->context().shortcutGroups : nullptr;
    // Read afresh each time, so hiding a shortcut shows at once; no screen, no source or a title
    // not among the enabled groups gives nothing.
    return source ? openGroup(source->enabledGroups(), titleKey_) : std::nullopt;
}

QVariantList ShortcutsPanelModel::tiles() const
{
    QVariantList tiles;
    const std::optional<ShortcutGroup> shown = group();
    if (!shown)
        return tiles;
    for (const MacShortcut& item : shown->items) {
        tiles.append(QVariantMap{{QStringLiteral("nameKey"), item.nameKey},
                                 {QStringLiteral("icon"), item.icon},
                                 {QStringLiteral("combo"), item.combo},
                                 {QStringLiteral("available"), item.available}});
    }
    return tiles;
}

void ShortcutsPanelModel::sendShortcut(int index)
{
    const std::optional<ShortcutGroup> shown = group();
    // An index outside the open group sends nothing and shows no notice.
    if (shown && index >= 0 && index < shown->items.size())
        sendShortcut(shown->items.at(index));
}

void ShortcutsPanelModel::sendShortcut(const MacShortcut& shortcut)
{
    if (StreamClient* session = client()) {
        // Whether a key code is a real key says nothing: code 0 is the A key.
        if (shortcut.action)
            session->input().send(control::ShortcutAction{*shortcut.action});
        else
            session->input().pressKey(shortcut.key, shortcut.mods);
    }
    notify(notice(shortcut));
}

// The notice claims no more than what was done: the host only logs what it cannot carry out,
// and a chord does whatever the host's desktop makes of it.
QString ShortcutsPanelModel::notice(const MacShortcut& shortcut) const
{
    const QString name = t(shortcut.nameKey);
    // Checked before the action test, so an unavailable row, whose action is still sent, reports
    // screen.unavailable.
    if (!shortcut.available)
        return format(QStringLiteral("screen.unavailable"), name);
    if (shortcut.action)
        return format(QStringLiteral("screen.sent"), name);
    return screen() ? UserText(QStringLiteral("screen.pressed"), QStringList{shortcut.combo, name}).in(screen()->context().l10n)
                    : QString();
}

} // namespace ryn
