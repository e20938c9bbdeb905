#pragma once

#include "panel/ports/open_screens.h"
#include "panel/ports/saved_devices.h"
#include "protocol/store/remote_device.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The book of saved machines as the remote panel lists them, in the book's order, each with
// whether its window is open and whether it can be woken; and the book's operations the rows
// start. Follows the book and the open windows. Main thread.
class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ryn::SavedDevices* book READ book WRITE setBook NOTIFY bookChanged)
    Q_PROPERTY(ryn::OpenScreens* screens READ screens WRITE setScreens NOTIFY screensChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // the entry's UUID as text
        NameRole,
        DeviceIDRole,
        // The grouped ID, then the LAN address after a middle dot when there is one.
        SubtitleRole,
        IsOpenRole,
        CanWakeRole,
        // The host refused the remembered passcode: it is to be entered again.
        CodeRefusedRole,
    };

    explicit DeviceListModel(QObject* parent = nullptr);

    SavedDevices* book() const { return book_; }
    void setBook(SavedDevices* book);
    OpenScreens* screens() const { return screens_; }
    void setScreens(OpenScreens* screens);
    int count() const { return rowCount(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Drops the entry with that UUID, with its passcode and pinned key.
    Q_INVOKABLE void remove(const QString& key);
    // Sends the wake packets to the machine; whether any went out.
    Q_INVOKABLE bool wake(const QString& deviceID);
    // Stores the text's digits as the machine's passcode when there are exactly six; whether it did.
    Q_INVOKABLE bool saveCode(const QString& deviceID, const QString& code);

signals:
    void bookChanged();
    void screensChanged();
    void countChanged();

private:
    void reload();
    void openScreensChanged();

    QPointer<SavedDevices> book_;
    // The book's entries as last read, which the rows show.
    QList<RemoteDevice> devices_;
    QPointer<OpenScreens> screens_;
    QMetaObject::Connection bookConnection_;
    QMetaObject::Connection screensConnection_;
};

} // namespace ryn
