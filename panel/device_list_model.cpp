/*
 * Mirrors a SavedDevices book as a QML list model. Rows are a copy of the book's devices, rebuilt
 * by a full model reset on each devicesChanged, and each role is computed from its row on demand.
 * An optional OpenScreens source drives only IsOpenRole, refreshed for all rows by one
 * dataChanged. Edits from the view go straight to the book, and the list then updates through the
 * book's signal.
 */
#include "panel/device_list_model.h"

#include "panel/ports/open_screens.h"
#include "panel/ports/saved_devices.h"
#include "power/wake_on_lan.h"
#include "protocol/session/stream_security.h"

namespace ryn {

namespace {

constexpr int passcodeDigits = 6;

QString subtitleOf(const RemoteDevice& device)
{
    const QString id = device.displayID();
    // A missing or empty LAN address leaves only the displayed ID; otherwise the address follows a
    // middle dot set between three spaces on each side.
    if (!device.lanIP || device.lanIP->isEmpty())
        return id;
    return id + QStringLiteral("   \u00b7   ") + *device.lanIP;
}

// A stored hardware address that makes no packet offers no wake.
bool canWake(const RemoteDevice& device)
{
    return device.canWakeOnLAN() && WakeOnLAN::magicPacket(*device.mac).has_value();
}

} // namespace

DeviceListModel::DeviceListModel(QObject* parent) : QAbstractListModel(parent) {}

void DeviceListModel::setBook(SavedDevices* book)
{
    if (book == book_)
        return;
    // Dropping the old book's connection first keeps its later devicesChanged from reloading this
    // model.
    disconnect(bookConnection_);
    beginResetModel();
    book_ = book;
    devices_ = book_ ? book_->devices() : QList<RemoteDevice>();
    endResetModel();
    if (book_)
        bookConnection_ = connect(book_, &SavedDevices::devicesChanged, this, &DeviceListModel::reload);
    emit bookChanged();
    emit countChanged();
}

void DeviceListModel::setScreens(OpenScreens* screens)
{
    if (screens == screens_)
        return;
    disconnect(screensConnection_);
    screens_ = screens;
    if (screens_)
        screensConnection_ = connect(screens_, &OpenScreens::openIDsChanged, this, &DeviceListModel::openScreensChanged);
    // Called once here so every row recomputes IsOpenRole for the new source, or for none.
    openScreensChanged();
    emit screensChanged();
}

int DeviceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(devices_.size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const
{
    // Rejects rows outside devices_ and indexes with a parent, giving an empty QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RemoteDevice& device = devices_.at(index.row());
    switch (role) {
    case KeyRole:
        return device.id.toString(QUuid::WithoutBraces);
    case Qt::DisplayRole:
    case NameRole:
        return device.name;
    case DeviceIDRole:
        return device.deviceID;
    case SubtitleRole:
        return subtitleOf(device);
    case IsOpenRole:
        return screens_ && screens_->openIDs().contains(device.deviceID);
    case CanWakeRole:
        return canWake(device);
    case CodeRefusedRole:
        return device.codeRefused;
    }
    return {};
}

QHash<int, QByteArray> DeviceListModel::roleNames() const
{
    return {{KeyRole, "key"},           {NameRole, "name"},     {DeviceIDRole, "deviceID"},
            {SubtitleRole, "subtitle"}, {IsOpenRole, "isOpen"}, {CanWakeRole, "canWake"},
            {CodeRefusedRole, "codeRefused"}};
}

void DeviceListModel::remove(const QString& key)
{
    // The key is the braceless QUuid text from KeyRole; text that does not parse becomes a null
    // QUuid.
    if (book_)
        book_->remove(QUuid::fromString(key));
}

bool DeviceListModel::wake(const QString& deviceID)
{
    return book_ && book_->wake(deviceID);
}

bool DeviceListModel::saveCode(const QString& deviceID, const QString& code)
{
    // Non-digits are dropped first, so "987 654" is stored as "987654" while "987 65" is refused
    // with the stored code untouched.
    const QString digits = StreamSecurity::digitsOnly(code);
    if (!book_ || digits.size() != passcodeDigits)
        return false;
    book_->rememberPasscode(digits, deviceID);
    return true;
}

void DeviceListModel::reload()
{
    beginResetModel();
    devices_ = book_ ? book_->devices() : QList<RemoteDevice>();
    endResetModel();
    emit countChanged();
}

void DeviceListModel::openScreensChanged()
{
    // With no rows, index(rowCount() - 1) would be invalid, so nothing is emitted.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {IsOpenRole});
}

} // namespace ryn
