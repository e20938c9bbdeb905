#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// What scheduled wake-ups are doing now, as the wake card's one-line summary says it: the text
// keys, each with its arguments, shown one after the other.
class WakeSummary : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    struct State {
        bool enabled = false;
        // The machine can be woken at a set time at all.
        bool available = true;
        bool needsAuthorization = false;
        bool scheduleActive = false;
        bool holdingAwake = false;
        int intervalMinutes = 0;
        QString nextWakeText; // empty when no wake is planned
    };

    struct Part {
        QString key;
        QVariantList arguments;

        bool operator==(const Part&) const = default;
    };

    using QObject::QObject;

    // The first rule that holds: switched off, no way to wake, waiting for the grant, held awake
    // by a session, waking every so often (with the next wake when one is planned), paused on
    // battery.
    static QList<Part> of(const State& state);

    // The same for QML: the state as an object with the fields above, the summary as a list of
    // objects with key and arguments.
    Q_INVOKABLE QVariantList parts(const QVariantMap& state) const;
};

} // namespace ryn
