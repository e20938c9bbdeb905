/*
 * Builds the legal sections and their plain-text form for tests. sections() is rebuilt on each
 * call from a fixed list of topics, and plainText() walks that same list, so the two always match.
 */
#include "panel/testing/fake_legal_texts.h"

#include "base/text_format.h"
#include "panel/texts.h"

#include <utility>

namespace ryn::test {

QList<LegalTexts::Section> FakeLegalTexts::sections() const
{
    // The application's notes, by topic and symbol.
    const std::pair<const char*, const char*> notes[] = {
        {"oss", "shippingbox"},
        {"privacy", "lock.shield"},
        {"network", "point.3.connected.trianglepath.dotted"},
        {"trademark", "checkmark.seal"},
    };
    QList<Section> list;
    for (const auto& [topic, symbol] : notes) {
        const QString key = QStringLiteral("legal.") + QLatin1String(topic);
        // Only the network section gets a body value, the pairing server, to fill its placeholder.
        const QStringList values = QLatin1String(topic) == u"network" ? QStringList{pairingServer} : QStringList();
        // Each section holds its symbol, its title and body keys formed from the topic, such as
        // "legal.privacy.title", and its values.
        list.append({QLatin1String(symbol), key + QStringLiteral(".title"), key + QStringLiteral(".body"), values});
    }
    return list;
}

QString FakeLegalTexts::plainText() const
{
    // `calls` is mutable, which lets this const getter record.
    calls.record(QStringLiteral("plainText"));
    emit callsChanged();
    // The rights line comes first; then each section adds its title and its body, with the
    // placeholders filled, each as a separate line.
    QStringList lines{Texts::text(QStringLiteral("legal.copyright"))};
    for (const Section& section : sections())
        lines << Texts::text(section.titleKey) << fillPlaceholders(Texts::text(section.bodyKey), section.bodyValues);
    return lines.join(u'\n');
}

} // namespace ryn::test
