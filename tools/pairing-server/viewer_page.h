#pragma once

#include "tools/pairing-server/http_request.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <variant>

namespace ryn::pairing_server {

// The browser viewer page as the server hands it out at "/", so that a share link to the server
// opens a viewer that dials it: a fixed set of files read once from the page's folder, each at the
// one path the page asks for it by. A request names one of them or gets "404"; nothing else of the
// folder, and no listing, is reachable.
class ViewerPage {
public:
    // The page from `folder`, or the names of its files that could not be read.
    static std::variant<ViewerPage, QStringList> load(const QString& folder);

    // The whole reply, "Connection: close": the file for a GET of one of the page's paths, "404"
    // for any other path, "405" for any other method.
    QByteArray reply(const HttpRequest& request) const;

private:
    struct File {
        QByteArray type;
        QByteArray bytes;
    };

    QHash<QByteArray, File> files_;
};

} // namespace ryn::pairing_server
