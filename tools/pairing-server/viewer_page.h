#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <variant>

namespace ryn::pairing_server {

// The browser viewer page as the server hands it out at "/", so that a share link to the server
// opens a viewer that dials it: a fixed set of files read once from the page's folder, each at the
// one path the page asks for it by. A request names one of them or gets "404"; nothing else of the
// folder, and no listing, is reachable.
//
// Every reply carries a Content-Security-Policy that lets the page load only its own files, run only
// its own modules and the inline scripts it was loaded with (by their hashes), connect only to its
// own server, and be framed by no site; over TLS, Strict-Transport-Security as well.
class ViewerPage {
public:
    // The page from `folder`, or the names of its files that could not be read.
    static std::variant<ViewerPage, QStringList> load(const QString& folder);

    // The whole reply, "Connection: close": the file for a GET of one of the page's paths, "404"
    // for any other path, "405" for any other method. `secure`: the request came over TLS.
    QByteArray reply(QByteArrayView method, QByteArrayView target, bool secure) const;

    // The policy every reply carries.
    const QByteArray& securityPolicy() const { return policy_; }

private:
    struct File {
        QByteArray type;
        QByteArray bytes;
    };

    QHash<QByteArray, File> files_;
    QByteArray policy_;
};

} // namespace ryn::pairing_server
