#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The two system permissions of a host as the settings page shows them: whether each is granted,
// whether this build already asked for it (its button then opens the system's settings rather
// than asking), and the button's action. Where the desktop has no prompt of its own, the action
// asks the page to explain (`hintRequested`). The application implements it over its
// permissions. Main thread.
class PanelPermissions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the panel's permissions")
    Q_PROPERTY(bool coGhiManHinh READ coGhiManHinh NOTIFY coGhiManHinhChanged)
    Q_PROPERTY(bool coTroNang READ coTroNang NOTIFY coTroNangChanged)

public:
    using QObject::QObject;

    virtual bool coGhiManHinh() const = 0;
    virtual bool coTroNang() const = 0;
    // The stored record holds this build's identity for the permission.
    Q_INVOKABLE virtual bool askedByThisBuild(bool accessibility) const = 0;
    // Reads both permissions again.
    Q_INVOKABLE virtual void refresh() = 0;
    Q_INVOKABLE virtual void requestOrOpenSettings(bool accessibility) = 0;

signals:
    void coGhiManHinhChanged();
    void coTroNangChanged();
    void hintRequested(bool accessibility);
};

} // namespace ryn
