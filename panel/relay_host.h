#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ryn {

class RelayLink;

// The pairing-server field's Done: a typed host, trimmed of white space at both ends, replaces
// the link's host and reconnects it once; a blank text or the host in use changes nothing.
class RelayHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Whether the link was given the new host.
    Q_INVOKABLE static bool commit(ryn::RelayLink* link, const QString& typed);
};

} // namespace ryn
