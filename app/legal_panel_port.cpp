#include "app/legal_panel_port.h"

#include "app/legal.h"

namespace ryn {

LegalPanelPort::LegalPanelPort(const L10n& l10n, QObject* parent) : LegalTexts(parent), l10n_(l10n) {}

QList<LegalTexts::Section> LegalPanelPort::sections() const
{
    QList<Section> list;
    for (const Legal::Section& section : Legal::sections())
        list.append({section.icon, section.titleKey, section.bodyKey});
    return list;
}

QString LegalPanelPort::plainText() const
{
    return Legal::plainText(l10n_);
}

} // namespace ryn
