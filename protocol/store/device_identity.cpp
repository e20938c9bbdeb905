/*
 * Keeps this host's identity in the secret store: the passcode, the server-assigned ID with its
 * derived tag, and the Ed25519 signing key. loadOrCreate reads the passcode and the ID, then calls
 * signingKey. When signingKey makes a new key, it also clears the ID that was stored for the old
 * key. Each read is handled by its status: found values are used, missing or undecodable ones are
 * replaced and written, and unreadable ones leave memory as it is. Setters emit their signal only
 * on a real change.
 */
#include "protocol/store/device_identity.h"

#include "base/digits.h"
#include "base/stream_log.h"
#include "platform/crypto/base64.h"
#include "platform/crypto/random.h"
#include "protocol/session/stream_security.h"
#include "protocol/store/secret_store.h"

#include <QtEndian>

namespace ryn {

DeviceIdentity::DeviceIdentity(QObject* parent) : QObject(parent) {}

void DeviceIdentity::writeSecret(const QString& value, const QString& key)
{
    SecretStore::write(value, key);
}

std::optional<QString> DeviceIdentity::readSecret(const QString& key)
{
    return SecretStore::read(key);
}

quint64 DeviceIdentity::secureRandom64()
{
    return qFromBigEndian<quint64>(crypto::randomBytes(8).constData());
}

QString DeviceIdentity::drawPasscode(const RandomSource& random)
{
    __extension__ using Wide = unsigned __int128;
    for (;;) {
        // Lemire's multiply-and-reject: uniform over 0..999,999 without modulo bias.
        const Wide product = Wide(random()) * 1000000u;
        // 551616 is 2^64 mod 1,000,000. Rejecting low parts below it leaves every output with the
        // same number of 64-bit inputs.
        if (quint64(product) < 551616u)
            continue;
        // Pads the number to six digits, so 4321 becomes 004321.
        const QString code = QStringLiteral("%1").arg(quint64(product >> 64), 6, 10, QLatin1Char('0'));
        if (!StreamSecurity::isWeakPasscode(code))
            return code;
    }
}

void DeviceIdentity::loadOrCreate()
{
    const SecretStore::Read stored = SecretStore::readStatus(passcodeKey);
    switch (stored.status) {
    case SecretStore::Status::found:
        setPasscode(stored.value);
        break;
    case SecretStore::Status::unreadable:
        // The stored code stays on disk for the next load. A host never runs without a code,
        // though: an empty one would let in any viewer that sends an empty code.
        streamLog(QStringLiteral("không đọc được mã truy cập lúc này; giữ mã cũ"));
        // Only a process with no code in memory draws one here. That code is not written, so the
        // unreadable file is left untouched.
        if (passcode_.isEmpty())
            setPasscode(drawPasscode(secureRandom64));
        break;
    case SecretStore::Status::undecodable:
        if (const auto aside = SecretStore::moveAside(passcodeKey))
            streamLog(QStringLiteral("tệp mã truy cập hỏng, đã chuyển sang %1").arg(*aside));
        // The damaged file is moved out of the way first so that the fresh code below can be
        // written in its place.
        [[fallthrough]];
    case SecretStore::Status::missing:
        setPasscode(drawPasscode(secureRandom64));
        writeSecret(passcode_, passcodeKey);
        break;
    }

    const SecretStore::Read storedID = SecretStore::readStatus(idKey);
    // An unreadable ID keeps whatever id_ already holds. Any other value that is not exactly an ID
    // becomes empty.
    if (storedID.status != SecretStore::Status::unreadable)
        setID(StreamSecurity::isExactDeviceID(storedID.value) ? storedID.value : QString());
    setTag(StreamSecurity::tagForID(id_));

    // This runs after the ID is set so that a key made here clears an ID stored for a key that is
    // gone. The returned key itself is not needed here.
    signingKey();
}

crypto::Ed25519PrivateKey DeviceIdentity::makeSigningKey()
{
    // Reusing the held key means a retry after a failed write saves the same key the process
    // already handed out.
    if (!unsavedKey_)
        unsavedKey_ = crypto::Ed25519PrivateKey::generate();
    const crypto::Ed25519PrivateKey key = *unsavedKey_;
    // The held key is dropped only once its file is written. Otherwise the next call tries the
    // write again with the same key.
    if (SecretStore::write(QString::fromLatin1(key.raw().toBase64()), signingKeyName))
        unsavedKey_.reset();
    else
        streamLog(QStringLiteral("không lưu được khoá ký mới; dùng tạm trong bộ nhớ"));
    return key;
}

std::optional<crypto::Ed25519PrivateKey> DeviceIdentity::signingKey()
{
    const SecretStore::Read stored = SecretStore::readStatus(signingKeyName);
    switch (stored.status) {
    case SecretStore::Status::found:
        if (const auto raw = crypto::decodeBase64(stored.value.toUtf8())) {
            if (auto key = crypto::Ed25519PrivateKey::fromRaw(*raw))
                return key;
        }
        // A stored value that is not base64, or that is not a valid key, is handled the same way
        // as an undecodable file.
        [[fallthrough]];
    case SecretStore::Status::undecodable:
        if (const auto aside = SecretStore::moveAside(signingKeyName))
            streamLog(QStringLiteral("khoá ký không đọc được thành khoá, đã chuyển sang %1").arg(*aside));
        break;
    case SecretStore::Status::unreadable:
        streamLog(QStringLiteral("không đọc được khoá ký lúc này; thử lại sau"));
        return std::nullopt;
    case SecretStore::Status::missing:
        break;
    }

    // This is read before makeSigningKey, which resets unsavedKey_ when its write succeeds.
    const bool keptUnsaved = unsavedKey_.has_value();
    const crypto::Ed25519PrivateKey key = makeSigningKey();
    // A new identity invalidates the ID the server knew; a key this process already made did
    // that when it was made.
    if (!keptUnsaved && !id_.isEmpty())
        clearID();
    return key;
}

void DeviceIdentity::clearID()
{
    // The tests show that an empty value removes the stored ID file rather than writing empty
    // content.
    writeSecret(QString(), idKey);
    setID(QString());
    setTag(0);
}

void DeviceIdentity::adoptServerID(const QString& newID)
{
    // Returning early on the same ID avoids a rewrite of the file and a second idChanged.
    if (!StreamSecurity::isExactDeviceID(newID) || newID == id_)
        return;
    setID(newID);
    setTag(StreamSecurity::tagForID(newID));
    writeSecret(newID, idKey);
}

QString DeviceIdentity::newPasscode()
{
    setPasscode(drawPasscode(secureRandom64));
    writeSecret(passcode_, passcodeKey);
    return passcode_;
}

QString DeviceIdentity::groupedID() const
{
    return inWholeGroups(id_, 3, 3);
}

QString DeviceIdentity::groupedPasscode() const
{
    return inWholeGroups(passcode_, 3, 2);
}

void DeviceIdentity::setID(const QString& value)
{
    // Comparing first keeps signals to real changes, so reloading the same values emits nothing.
    if (value == id_)
        return;
    id_ = value;
    emit idChanged();
}

void DeviceIdentity::setPasscode(const QString& value)
{
    if (value == passcode_)
        return;
    passcode_ = value;
    emit passcodeChanged();
}

void DeviceIdentity::setTag(int value)
{
    if (value == tag_)
        return;
    tag_ = value;
    emit tagChanged();
}

} // namespace ryn
