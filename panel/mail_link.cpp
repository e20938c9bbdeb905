#include "panel/mail_link.h"

#include <QUrlQuery>

namespace ryn {

QUrl mailLink(const QString& subject, const QString& message, const QString& link)
{
    QUrlQuery query;
    // Each value is percent-encoded first, so characters such as &, = and the newline cannot split
    // or cut the query; a subject of "a&b" is sent as "a%26b".
    const auto encoded = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    query.addQueryItem(QStringLiteral("subject"), encoded(subject));
    query.addQueryItem(QStringLiteral("body"), encoded(message + u'\n' + link));
    QUrl url(QStringLiteral("mailto:"));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

} // namespace ryn
