#include "app/legal.h"

#include "pairing/relay_dialer.h"
#include "protocol/store/l10n.h"
#include "protocol/store/user_text.h"

#include <QUrl>

namespace ryn {

namespace {

// The connection's body: the address the pairing link opens, over TLS or, on this machine alone,
// without it; or the address as set, when it is none the link can open.
Legal::Section networkSection(const QString& pairingHost)
{
    Legal::Section section{QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("legal.network.title"),
                           QStringLiteral("legal.network.unusable"), {pairingHost}};
    const std::variant<QUrl, QString> url = RelayDialer::serverURL(pairingHost);
    if (const auto* address = std::get_if<QUrl>(&url)) {
        const bool secure = address->scheme() == u"wss";
        section.bodyKey = secure ? QStringLiteral("legal.network.body") : QStringLiteral("legal.network.local");
        section.bodyValues = {address->toString()};
    }
    return section;
}

} // namespace

QList<Legal::Section> Legal::sections(const QString& pairingHost)
{
    return {
        {QStringLiteral("shippingbox"), QStringLiteral("legal.oss.title"), QStringLiteral("legal.oss.body"), {}},
        {QStringLiteral("lock.shield"), QStringLiteral("legal.privacy.title"), QStringLiteral("legal.privacy.body"), {}},
        networkSection(pairingHost),
        {QStringLiteral("checkmark.seal"), QStringLiteral("legal.trademark.title"),
         QStringLiteral("legal.trademark.body"), {}},
    };
}

QString Legal::plainText(const L10n& l10n, const QString& pairingHost)
{
    QStringList parts{l10n.t(QStringLiteral("legal.copyright"))};
    // Upper-cased by Unicode's own rules, whatever the user's locale: Vietnamese letters keep their
    // marks.
    for (const Section& section : sections(pairingHost)) {
        parts << u'\n' + l10n.t(section.titleKey).toUpper() + u'\n'
                     + UserText(section.bodyKey, section.bodyValues).in(l10n);
    }
    return parts.join(u'\n');
}

} // namespace ryn
