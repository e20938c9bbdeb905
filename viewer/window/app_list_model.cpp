/*
 * Holds the rows of one application list for the panel's views. setEntries rebuilds every row
 * inside one model reset, computing each row's cut name, state key, icon address and focus flag
 * once. data then serves the rows by role, and countChanged fires only when the number of rows
 * changed.
 */
#include "viewer/window/app_list_model.h"

#include "viewer/window/app_icon_provider.h"
#include "viewer/window/apps_panel_model.h"
#include "viewer/window/single_line.h"

namespace ryn {

void AppListModel::setEntries(const std::vector<AppRoster::Entry>& entries, qsizetype most,
                              const QString& focusedApp)
{
    // The old count is kept so that countChanged fires only on a real change.
    const int before = count();
    beginResetModel();
    rows_.clear();
    // A negative `most` shows nothing. With 10 entries and a `most` of 4, 4 rows are built.
    const std::size_t shown = std::min(entries.size(), std::size_t(std::max<qsizetype>(0, most)));
    rows_.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const AppRoster::Entry& entry = entries[i];
        // A row counts as focused only when an application is focused; an empty focusedApp marks
        // no row.
        rows_.push_back({entry, singleLine(entry.name, longestName),
                         AppsPanelModel::appStateKey(entry, focusedApp).value_or(QString()),
                         AppIconProvider::source(entry.icon.value_or(QString())),
                         !focusedApp.isEmpty() && entry.id == focusedApp});
    }
    endResetModel();
    if (count() != before)
        emit countChanged();
}

int AppListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QVariant AppListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
    case appIdRole:
        return row.entry.id;
    // DisplayRole and nameRole both give the cut name.
    case Qt::DisplayRole:
    case nameRole:
        return row.name;
    case stateKeyRole:
        return row.stateKey;
    case iconRole:
        return row.icon;
    case windowsRole:
        return row.entry.windows;
    case focusedRole:
        return row.focused;
    default:
        return {};
    }
}

QHash<int, QByteArray> AppListModel::roleNames() const
{
    return {{appIdRole, "appId"},     {nameRole, "name"},       {stateKeyRole, "stateKey"},
            {iconRole, "iconSource"}, {windowsRole, "windows"}, {focusedRole, "focused"}};
}

} // namespace ryn
