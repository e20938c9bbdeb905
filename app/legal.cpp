#include "app/legal.h"

#include "protocol/store/l10n.h"

#include <QStringList>

namespace ryn {

const QList<Legal::Section>& Legal::sections()
{
    static const QList<Section> list{
        {QStringLiteral("shippingbox"), QStringLiteral("legal.oss.title"), QStringLiteral("legal.oss.body")},
        {QStringLiteral("lock.shield"), QStringLiteral("legal.privacy.title"), QStringLiteral("legal.privacy.body")},
        {QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("legal.network.title"),
         QStringLiteral("legal.network.body")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("legal.trademark.title"),
         QStringLiteral("legal.trademark.body")},
    };
    return list;
}

QString Legal::plainText(const L10n& l10n)
{
    QStringList parts{l10n.t(QStringLiteral("legal.copyright"))};
    // Upper-cased by Unicode's own rules, whatever the user's locale: Vietnamese letters keep their
    // marks.
    for (const Section& section : sections())
        parts << u'\n' + l10n.t(section.titleKey).toUpper() + u'\n' + l10n.t(section.bodyKey);
    return parts.join(u'\n');
}

} // namespace ryn
