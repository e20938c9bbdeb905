#pragma once

#include "pairing/relay_link.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The application's root object as the panel sees it: the machine's role, the start-up and the
// pairing link. The application implements it over its coordinator; tests use a fake that
// records every call. Main thread.
class PanelCoordinator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the panel's coordinator")
    Q_PROPERTY(Mode mode READ mode NOTIFY modeChanged)
    // A property, not a method, so that the QML engine never takes the link over.
    Q_PROPERTY(ryn::RelayLink* relay READ relay CONSTANT)

public:
    // The machine's role, in the order of the application's roles.
    enum Mode { Unset, Client, Remote };
    Q_ENUM(Mode)

    using QObject::QObject;

    virtual Mode mode() const = 0;
    // Stores the role (every write reaches the stored settings); modeChanged follows a change.
    Q_INVOKABLE virtual void setMode(ryn::PanelCoordinator::Mode mode) = 0;
    // Runs the start-up of the stored role; unforced, only the first call of the process does.
    // Returns at once.
    Q_INVOKABLE virtual void bootstrap(bool force) = 0;
    // The pairing link, made (not started) at the first call and the same one afterwards.
    virtual RelayLink* relay() = 0;

signals:
    void modeChanged();
};

} // namespace ryn
