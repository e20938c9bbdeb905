/*
 * Shows coordinator state to QML as read-only properties plus one role switch; the constructor
 * ties the mode store, the device identity and the relay's status to the notify signals, so a
 * change there makes QML reread the matching property.
 */
#include "app/placeholder_panel.h"

#include "app/coordinator.h"

#include <QMetaEnum>

namespace ryn {

PlaceholderPanel::PlaceholderPanel(Coordinator& coordinator, QObject* parent)
    : QObject(parent), coordinator_(coordinator)
{
    DeviceIdentity& identity = coordinator.stream().identity();
    connect(&coordinator.modeStore(), &AppModeStore::modeChanged, this, &PlaceholderPanel::roleChanged);
    // Both the ID and the passcode changing raise identityChanged, which notifies machineID and
    // passcode together.
    connect(&identity, &DeviceIdentity::idChanged, this, &PlaceholderPanel::identityChanged);
    connect(&identity, &DeviceIdentity::passcodeChanged, this, &PlaceholderPanel::identityChanged);
    connect(&coordinator.relay(), &RelayLink::statusChanged, this, &PlaceholderPanel::pairingChanged);
}

QString PlaceholderPanel::role() const
{
    return AppMode::rawValue(coordinator_.modeStore().mode());
}

QString PlaceholderPanel::machineID() const
{
    const DeviceIdentity& identity = coordinator_.stream().identity();
    // An empty ID stays empty instead of being grouped.
    return identity.id().isEmpty() ? QString() : identity.groupedID();
}

QString PlaceholderPanel::passcode() const
{
    return coordinator_.stream().identity().passcode();
}

QString PlaceholderPanel::pairingState() const
{
    // The enum key's name stands for the state; a value with no key in RelayLink::State gives an
    // empty string.
    return QString::fromLatin1(
        QMetaEnum::fromType<RelayLink::State>().valueToKey(int(coordinator_.relay().state())));
}

void PlaceholderPanel::chooseRole(const QString& role)
{
    const std::optional<AppMode::Value> mode = AppMode::fromRawValue(role);
    // Text that names no mode returns before anything is stored or started.
    if (!mode)
        return;
    coordinator_.modeStore().setMode(*mode);
    // The mode is stored first, so the forced bootstrap starts the newly chosen role.
    coordinator_.bootstrap(true);
}

} // namespace ryn
