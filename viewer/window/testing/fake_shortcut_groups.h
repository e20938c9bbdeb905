#pragma once

#include "viewer/window/shortcut_group_source.h"

namespace ryn::test {

// Shortcut groups set by the test; at first the five groups of the catalogue with their symbols.
class FakeShortcutGroups : public ShortcutGroupSource {
public:
    void setGroups(QList<Group> groups)
    {
        groups_ = std::move(groups);
        emit enabledGroupsChanged();
    }
    QList<Group> enabledGroups() const override { return groups_; }

private:
    QList<Group> groups_{
        {QStringLiteral("sc.group.screen"), QStringLiteral("macwindow.on.rectangle")},
        {QStringLiteral("sc.group.find"), QStringLiteral("magnifyingglass")},
        {QStringLiteral("sc.group.edit"), QStringLiteral("square.and.pencil")},
        {QStringLiteral("sc.group.window"), QStringLiteral("rectangle.split.2x1")},
        {QStringLiteral("sc.group.system"), QStringLiteral("gearshape.2")},
    };
};

} // namespace ryn::test
