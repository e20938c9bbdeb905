#pragma once

#include "pairing/relay_link.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// What the panel shows of the pairing link's state: the key of its text and its tone. A failed
// link reads the same whatever its reason, which is not shown. Follows the link's changes.
class LinkStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ryn::RelayLink* relay READ relay WRITE setRelay NOTIFY changed)
    Q_PROPERTY(QString textKey READ textKey NOTIFY changed)
    Q_PROPERTY(Tone tone READ tone NOTIFY changed)
    Q_PROPERTY(bool online READ online NOTIFY changed)

public:
    // The colours of the states: off is neutral, connecting a warning, online good, failed bad.
    enum Tone { Neutral, Warning, Good, Bad };
    Q_ENUM(Tone)

    explicit LinkStatus(QObject* parent = nullptr);

    RelayLink* relay() const { return relay_; }
    void setRelay(RelayLink* relay);

    QString textKey() const;
    Tone tone() const;
    bool online() const { return state() == RelayLink::State::online; }

signals:
    void changed();

private:
    RelayLink::State state() const { return relay_ ? relay_->state() : RelayLink::State::off; }

    QPointer<RelayLink> relay_;
    // The state last shown, so that a new reason for the same failure changes nothing.
    RelayLink::State shown_ = RelayLink::State::off;
};

} // namespace ryn
