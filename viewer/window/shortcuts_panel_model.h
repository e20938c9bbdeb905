#pragma once

#include "viewer/window/mac_shortcut.h"
#include "viewer/window/panel_model.h"
#include "viewer/window/shortcut_group.h"

#include <QVariantList>

#include <optional>

namespace ryn {

// The shortcuts panel of one group of the catalogue: a tile for each shortcut the user did not
// hide. A tile fires its named action on the host, or presses its keys there, and says which it
// did; one the host cannot carry out says so. Main thread.
class ShortcutsPanelModel : public PanelModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString titleKey READ titleKey WRITE setTitleKey NOTIFY titleKeyChanged)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY tilesChanged)

public:
    // The enabled group with that title key, if any.
    static std::optional<ShortcutGroup> openGroup(const QList<ShortcutGroup>& enabled, const QString& titleKey);
    // The panel's size figure: the rows of three tiles, 0 without a group.
    static int rowCount(const std::optional<ShortcutGroup>& group);

    using PanelModel::PanelModel;

    QString titleKey() const { return titleKey_; }
    void setTitleKey(const QString& key);
    QVariantList tiles() const;

    // Fires the shortcut at that place of the group.
    Q_INVOKABLE void sendShortcut(int index);
    void sendShortcut(const MacShortcut& shortcut);

signals:
    void titleKeyChanged();
    void tilesChanged();

protected:
    void attach(RemoteScreenModel& screen) override;

private:
    std::optional<ShortcutGroup> group() const;
    QString notice(const MacShortcut& shortcut) const;

    QString titleKey_;
};

} // namespace ryn
