#include "platform/x11/quyen_he_thong.h"

#include "base/user_defaults.h"
#include "platform/crypto/hash.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_extensions.h"

#include <QFile>
#include <QVariantMap>

namespace ryn {

namespace {

const QString askedKey = QStringLiteral("ryndo.quyen.daHoi");

QString readBuildIdentity()
{
    QFile program(QStringLiteral("/proc/self/exe"));
    if (!program.open(QIODevice::ReadOnly) || program.size() <= 0)
        return QStringLiteral("khong-ky");
    // Mapped rather than read: the file may be large and is hashed only once.
    const uchar* bytes = program.map(0, program.size());
    if (!bytes)
        return QStringLiteral("khong-ky");
    const QByteArray digest =
        crypto::sha256(QByteArrayView(reinterpret_cast<const char*>(bytes), program.size()));
    program.unmap(const_cast<uchar*>(bytes));
    return QString::fromLatin1(digest.toHex());
}

} // namespace

QString QuyenHeThong::identifier(bool accessibility)
{
    return accessibility ? QStringLiteral("troNang") : QStringLiteral("ghiManHinh");
}

bool QuyenHeThong::requestIfNeeded(bool accessibility)
{
    // X has no request to show the user: recording the ask is all there is to do either way, and
    // the permission texts tell the user what to check.
    const bool granted = isGrantedNow(accessibility);
    markAsked(accessibility);
    return granted;
}

bool QuyenHeThong::isGrantedNow(bool accessibility)
{
    const auto display = XDisplay::open();
    if (!display)
        return false;
    if (accessibility)
        return XExtensions::has(*display, "XTEST");
    return XExtensions::has(*display, "MIT-SHM") && XExtensions::has(*display, "DAMAGE");
}

void QuyenHeThong::markAsked(bool accessibility)
{
    QHash<QString, QString> record = daHoi();
    const QString id = identifier(accessibility);
    if (record.value(id) == buildIdentity())
        return;
    record.insert(id, buildIdentity());
    QVariantMap stored;
    for (auto entry = record.cbegin(); entry != record.cend(); ++entry)
        stored.insert(entry.key(), entry.value());
    UserDefaults::standard().setValue(askedKey, stored);
}

QHash<QString, QString> QuyenHeThong::daHoi()
{
    QHash<QString, QString> record;
    const QVariantMap stored = UserDefaults::standard().dictionary(askedKey);
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry) {
        if (entry.value().typeId() != QMetaType::QString)
            return {};
        record.insert(entry.key(), entry.value().toString());
    }
    return record;
}

const QString& QuyenHeThong::buildIdentity()
{
    static const QString identity = readBuildIdentity();
    return identity;
}

} // namespace ryn
