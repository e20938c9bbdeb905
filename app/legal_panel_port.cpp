/*
 * Adapts the application's legal sections and plain text to the panel. The pairing host is read
 * from the coordinator's relay link when there is one, and from the build's default otherwise.
 */
#include "app/legal_panel_port.h"

#include "app/legal.h"
#include "base/bundle_info.h"
#include "panel/ports/panel_coordinator.h"

#include <utility>

namespace ryn {

LegalPanelPort::LegalPanelPort(const L10n& l10n, PanelCoordinator& coordinator, QObject* parent)
    : LegalTexts(parent), l10n_(l10n), coordinator_(coordinator)
{
}

QList<LegalTexts::Section> LegalPanelPort::sections() const
{
    QList<Section> list;
    for (const Legal::Section& section : Legal::sections(pairingHost()))
        list.append({section.icon, section.titleKey, section.bodyKey, section.bodyValues});
    return list;
}

QString LegalPanelPort::plainText() const
{
    return Legal::plainText(l10n_, pairingHost());
}

QString LegalPanelPort::website() const
{
    return BundleInfo::website();
}

// Reading the pairing link makes it: only once the legal texts are shown.
QString LegalPanelPort::pairingHost() const
{
    RelayLink* relay = coordinator_.relay();
    if (!relay)
        return BundleInfo::pairingHost();
    // exchange sets the flag and returns the old value, so the host signal is connected only on
    // the first read that finds a relay.
    if (!std::exchange(following_, true))
        connect(relay, &RelayLink::hostChanged, this, &LegalTexts::sectionsChanged);
    return relay->host();
}

} // namespace ryn
