#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The remote-screen windows of the saved machines as the remote panel uses them, each known by
// its machine ID. The application implements it over its remote screens. Main thread.
class OpenScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the remote screens")
    Q_PROPERTY(QStringList openIDs READ openIDs NOTIFY openIDsChanged)

public:
    using QObject::QObject;

    virtual QStringList openIDs() const = 0;

    // Opens the saved machine's window, or brings its open window forward.
    Q_INVOKABLE virtual void open(const QString& deviceID) = 0;
    // Ends the session of the machine's window, then closes the window; nothing when none is open.
    Q_INVOKABLE virtual void disconnect(const QString& deviceID) = 0;

signals:
    void openIDsChanged();
};

} // namespace ryn
