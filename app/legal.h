#pragma once

#include <QList>
#include <QString>

namespace ryn {

class L10n;

// The sections of the licences-and-trademarks window and the plain text its copy button puts on
// the clipboard.
struct Legal {
    struct Section {
        QString icon;     // the symbol shown beside the section
        QString titleKey; // also the section's identity
        QString bodyKey;
    };

    // In display order.
    static const QList<Section>& sections();
    // The copyright line, then for each section an empty line, its title in capitals and its body;
    // in the table's language, without a line feed at the end.
    static QString plainText(const L10n& l10n);
};

} // namespace ryn
