#pragma once

#include "viewer/window/shortcut_group_source.h"

namespace ryn::test {

// Shortcut groups set by the test; at first the whole catalogue.
class FakeShortcutGroups : public ShortcutGroupSource {
public:
    void setGroups(QList<Group> groups)
    {
        groups_ = std::move(groups);
        emit enabledGroupsChanged();
    }
    QList<Group> enabledGroups() const override { return groups_; }

private:
    QList<Group> groups_ = ShortcutGroup::all();
};

} // namespace ryn::test
