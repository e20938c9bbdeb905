#include "tools/pairing-server/viewer_page.h"

#include "platform/crypto/hash.h"

#include <QFile>

#include <array>

namespace ryn::pairing_server {

namespace {

// Each file of the page by the path it is asked for: the page, its style, its modules and the
// cipher modules they import (by the page's import map, from the folder's npm packages).
struct Served {
    const char* path;
    const char* file;
};

constexpr std::array served{
    Served{"/", "index.html"},
    Served{"/style.css", "style.css"},
    Served{"/modules/bytes.js", "modules/bytes.js"},
    Served{"/modules/channel_move.js", "modules/channel_move.js"},
    Served{"/modules/device_id.js", "modules/device_id.js"},
    Served{"/modules/fit.js", "modules/fit.js"},
    Served{"/modules/frames.js", "modules/frames.js"},
    Served{"/modules/keyboard.js", "modules/keyboard.js"},
    Served{"/modules/mouse.js", "modules/mouse.js"},
    Served{"/modules/pairing.js", "modules/pairing.js"},
    Served{"/modules/security.js", "modules/security.js"},
    Served{"/modules/session.js", "modules/session.js"},
    Served{"/modules/texts.js", "modules/texts.js"},
    Served{"/modules/video.js", "modules/video.js"},
    Served{"/modules/viewer.js", "modules/viewer.js"},
    Served{"/node_modules/@noble/ciphers/chacha.js", "node_modules/@noble/ciphers/chacha.js"},
    Served{"/node_modules/@noble/ciphers/_arx.js", "node_modules/@noble/ciphers/_arx.js"},
    Served{"/node_modules/@noble/ciphers/_poly1305.js", "node_modules/@noble/ciphers/_poly1305.js"},
    Served{"/node_modules/@noble/ciphers/utils.js", "node_modules/@noble/ciphers/utils.js"},
};

QByteArray typeOf(QByteArrayView file)
{
    if (file.endsWith(".html"))
        return "text/html; charset=utf-8";
    if (file.endsWith(".css"))
        return "text/css; charset=utf-8";
    return "text/javascript; charset=utf-8";
}

// A year, the usual age of a site that means to stay on TLS.
constexpr QByteArrayView strictTransport = "Strict-Transport-Security: max-age=31536000\r\n";

// The hashes of the inline scripts of the page (its import map), as a policy names them.
QByteArray inlineScriptHashes(QByteArrayView html)
{
    QByteArray hashes;
    for (qsizetype at = html.indexOf("<script"); at >= 0; at = html.indexOf("<script", at + 1)) {
        const qsizetype open = html.indexOf('>', at);
        const qsizetype close = open < 0 ? -1 : html.indexOf("</script>", open);
        if (close < 0)
            break;
        if (html.sliced(at, open - at).contains(" src="))
            continue;
        hashes += " 'sha256-" + crypto::sha256(html.sliced(open + 1, close - open - 1)).toBase64() + "'";
    }
    return hashes;
}

// The data: image is the page's empty icon, which saves browsers asking for /favicon.ico.
QByteArray policyFor(QByteArrayView html)
{
    return "default-src 'self'; script-src 'self'" + inlineScriptHashes(html)
        + "; connect-src 'self'; img-src 'self' data:; base-uri 'none'; frame-ancestors 'none'";
}

QByteArray response(QByteArrayView status, const QByteArray& extraFields, const QByteArray& body)
{
    return "HTTP/1.1 " + status.toByteArray() + "\r\n" + extraFields + "Content-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

std::variant<ViewerPage, QStringList> ViewerPage::load(const QString& folder)
{
    ViewerPage page;
    QStringList missing;
    for (const Served& each : served) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(each.file));
        if (file.open(QIODevice::ReadOnly))
            page.files_.insert(each.path, File{typeOf(each.file), file.readAll()});
        else
            missing << QLatin1String(each.file);
    }
    if (!missing.isEmpty())
        return missing;
    page.policy_ = policyFor(page.files_.value("/").bytes);
    return page;
}

QByteArray ViewerPage::reply(QByteArrayView method, QByteArrayView target, bool secure) const
{
    QByteArray fields = "Content-Security-Policy: " + policy_ + "\r\n";
    if (secure)
        fields += strictTransport.toByteArray();
    if (method != "GET")
        return response("405 Method Not Allowed", "Allow: GET\r\n" + fields, QByteArray());
    // The path, without the query and fragment: "/" for "/?id=123456789".
    qsizetype end = 0;
    while (end < target.size() && target[end] != '?' && target[end] != '#')
        ++end;
    const QByteArrayView path = target.first(end);
    const auto found = files_.constFind(path.toByteArray());
    if (found == files_.cend())
        return response("404 Not Found", fields, QByteArray());
    // The page changes with the server; a browser asks again rather than keep an old module.
    return response("200 OK",
                    "Content-Type: " + found->type
                        + "\r\nCache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n" + fields,
                    found->bytes);
}

} // namespace ryn::pairing_server
