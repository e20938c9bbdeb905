#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>

namespace ryn {

// The keys of the open remote-screen windows, for the panel to watch. One instance for the
// process, main thread only.
class RemoteScreensState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList openIDs READ openIDList NOTIFY openIDsChanged)
public:
    static RemoteScreensState& shared();

    QSet<QString> openIDs() const { return openIDs_; }
    QStringList openIDList() const;
    // Notifies only when the set differs.
    void setOpenIDs(const QSet<QString>& ids);

signals:
    void openIDsChanged();

private:
    using QObject::QObject;

    QSet<QString> openIDs_;
};

} // namespace ryn
