#pragma once

#include "protocol/session/app_list.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace ryn {

// One list of the host's applications as the applications panel shows it: names on one line, the
// state line's text key, the icon's address, and whether the stream shows only that application.
// Main thread.
class AppListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the applications panel makes its lists")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { appIdRole = Qt::UserRole + 1, nameRole, stateKeyRole, iconRole, windowsRole, focusedRole };

    // Longer names are cut: a row shows one line.
    static constexpr qsizetype longestName = 200;

    using QAbstractListModel::QAbstractListModel;

    // The entries to show, at most `most` of them, and the application the stream is narrowed to.
    void setEntries(const std::vector<AppRoster::Entry>& entries, qsizetype most, const QString& focusedApp);

    int count() const { return int(rows_.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    struct Row {
        AppRoster::Entry entry;
        QString name;
        QString stateKey;
        QString icon;
        bool focused = false;
    };

    std::vector<Row> rows_;
};

} // namespace ryn
