#pragma once

#include <QObject>
#include <QString>

namespace ryn {

class Coordinator;

// What the panel's stand-in root shows of the coordinator until the panel's own pages take its
// place: the role with its switch, the machine ID in groups of three, the passcode and the pairing
// link's state. Main thread.
class PlaceholderPanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString role READ role NOTIFY roleChanged)
    Q_PROPERTY(QString machineID READ machineID NOTIFY identityChanged)
    Q_PROPERTY(QString passcode READ passcode NOTIFY identityChanged)
    Q_PROPERTY(QString pairingState READ pairingState NOTIFY pairingChanged)

public:
    explicit PlaceholderPanel(Coordinator& coordinator, QObject* parent = nullptr);

    // "unset", "client" or "remote".
    QString role() const;
    // "123 456 789", or empty before the pairing server gave one.
    QString machineID() const;
    QString passcode() const;
    // "off", "connecting", "online" or "failed".
    QString pairingState() const;

    // Stores the role, then starts it as a forced bootstrap does; an unknown text does nothing.
    Q_INVOKABLE void chooseRole(const QString& role);

signals:
    void roleChanged();
    void identityChanged();
    void pairingChanged();

private:
    Coordinator& coordinator_;
};

} // namespace ryn
