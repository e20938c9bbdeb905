/*
 * Parses a request head that was read whole, checking the request line and collecting the fields,
 * which field and path then read.
 */
#include "tools/pairing-server/http_request.h"

namespace ryn::pairing_server {

QByteArray HttpRequest::field(QByteArrayView name) const
{
    // Searching from the back lets the last of repeated fields win.
    for (auto it = fields.crbegin(); it != fields.crend(); ++it) {
        if (it->first == name)
            return it->second;
    }
    return QByteArray();
}

QByteArrayView HttpRequest::path() const
{
    const QByteArrayView whole(target);
    qsizetype end = 0;
    // Stops at the first '?' or '#'; a target with neither is returned whole.
    while (end < whole.size() && whole[end] != '?' && whole[end] != '#')
        ++end;
    return whole.first(end);
}

std::optional<HttpRequest> HttpRequest::parse(QByteArrayView head)
{
    if (head.size() > longestHead || !head.endsWith("\r\n\r\n"))
        return std::nullopt;
    // The four bytes of the blank line are cut first, so no empty last line remains; splitting on
    // '\n' leaves a '\r' at each line's end, which trimmed() removes.
    const QList<QByteArray> lines = head.chopped(4).toByteArray().split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[1].startsWith('/')
        || requestLine[2] != "HTTP/1.1")
        return std::nullopt;
    HttpRequest request{requestLine[0], requestLine[1], {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A line without a colon, or one that starts with it, rejects the whole head.
        if (colon <= 0)
            return std::nullopt;
        request.fields.emplaceBack(lines[i].first(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    return request;
}

} // namespace ryn::pairing_server
