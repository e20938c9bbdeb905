#pragma once

#include "platform/crypto/ed25519.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ryn {

// This machine's identity as a host: the machine ID the pairing server assigned, the 6-digit
// passcode viewers must enter, the tag derived from the ID, and the Ed25519 key that signs every
// handshake. All of it lives in the secret-file store.
class DeviceIdentity : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString id READ id NOTIFY idChanged)
    Q_PROPERTY(QString passcode READ passcode NOTIFY passcodeChanged)
    Q_PROPERTY(int tag READ tag NOTIFY tagChanged)

public:
    static inline const QString idKey = QStringLiteral("ryndo.device.id");
    static inline const QString passcodeKey = QStringLiteral("ryndo.device.passcode");
    static inline const QString signingKeyName = QStringLiteral("ryndo.device.signing");

    using RandomSource = std::function<quint64()>;

    explicit DeviceIdentity(QObject* parent = nullptr);

    const QString& id() const { return id_; }
    const QString& passcode() const { return passcode_; }
    int tag() const { return tag_; }

    // The store's write and read rules, shared with the book of saved machines.
    static void writeSecret(const QString& value, const QString& key);
    static std::optional<QString> readSecret(const QString& key);

    // Replaces what is in memory with what is stored and writes only what is missing. A secret
    // that could not be read now keeps its value in memory and is not replaced; a stored ID that
    // is not exactly an ID counts as none.
    void loadOrCreate();
    // The stored key, or a new one when none is stored. Nothing when the stored key could not be
    // read now: the caller's handshake or registration fails and is tried again later, rather
    // than this machine taking a new identity that every viewer would refuse.
    std::optional<crypto::Ed25519PrivateKey> signingKey();
    // Takes exactly 9 ASCII digits with a valid check digit; anything else is refused.
    void adoptServerID(const QString& newID);
    // Forgets the ID, as when the pairing server refuses this machine's registration.
    void clearID();
    QString newPasscode();

    QString groupedID() const;
    QString groupedPasscode() const;

    // Six digits drawn uniformly, again while the code is weak.
    static QString drawPasscode(const RandomSource& random);
    static quint64 secureRandom64();

signals:
    void idChanged();
    void passcodeChanged();
    void tagChanged();

private:
    void setID(const QString& value);
    void setPasscode(const QString& value);
    void setTag(int value);
    crypto::Ed25519PrivateKey makeSigningKey();

    QString id_;
    QString passcode_;
    int tag_ = 0;
    // A key made in this process whose file could not be written: kept so that the process
    // never shows two identities, and written again at the next chance.
    std::optional<crypto::Ed25519PrivateKey> unsavedKey_;
};

} // namespace ryn
