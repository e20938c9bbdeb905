/*
 * Turns the sections that each implementation supplies into the list of maps that the QML window
 * binds to.
 */
#include "panel/ports/legal_texts.h"

#include <QVariantMap>

namespace ryn {

QVariantList LegalTexts::sectionList() const
{
    QVariantList list;
    for (const Section& section : sections()) {
        // One map per section, in the order sections() returns; the keys are the ones QML reads,
        // and bodyValues goes in as a string list.
        list << QVariantMap{{QStringLiteral("icon"), section.icon},
                            {QStringLiteral("titleKey"), section.titleKey},
                            {QStringLiteral("bodyKey"), section.bodyKey},
                            {QStringLiteral("bodyValues"), section.bodyValues}};
    }
    return list;
}

} // namespace ryn
