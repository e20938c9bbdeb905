#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The address at which a browser shows a machine's screen. The application implements it over
// its share link. Main thread.
class BrowserLink : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the browser link")

public:
    using QObject::QObject;

    // The whole address for a machine ID; empty unless the ID is a valid one.
    Q_INVOKABLE virtual QString linkFor(const QString& deviceID) const = 0;
};

} // namespace ryn
