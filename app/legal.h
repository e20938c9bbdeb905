#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace ryn {

class L10n;

// The sections of the licences-and-trademarks window and the plain text its copy button puts on
// the clipboard. The connection's section tells the pairing server this copy is set to and how
// it is reached.
struct Legal {
    struct Section {
        QString icon;     // the symbol shown beside the section
        QString titleKey; // also the section's identity
        QString bodyKey;
        QStringList bodyValues; // what fills the body's placeholders, in order
    };

    // In display order, for the pairing server's host text ("host" or "host:port").
    static QList<Section> sections(const QString& pairingHost);
    // The copyright line, then for each section an empty line, its title in capitals and its body;
    // in the table's language, without a line feed at the end.
    static QString plainText(const L10n& l10n, const QString& pairingHost);
};

} // namespace ryn
