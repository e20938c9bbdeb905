#include "platform/x11/quyen_he_thong.h"

#include "base/stream_log.h"
#include "base/user_defaults.h"
#include "platform/crypto/hash.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_extensions.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMutex>
#include <QTimer>
#include <QVariantMap>

#include <mutex>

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

struct IdentityOverride {
    QMutex lock;
    std::optional<QString> identity;
};

IdentityOverride& identityOverride()
{
    static IdentityOverride stored;
    return stored;
}

QString permissionName(bool accessibility)
{
    return accessibility ? QStringLiteral("điều khiển chuột, bàn phím (XTEST)")
                         : QStringLiteral("thu màn hình (MIT-SHM, DAMAGE)");
}

} // namespace

QuyenHeThong& QuyenHeThong::shared()
{
    static QuyenHeThong* instance = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        instance = new QuyenHeThong();
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        instance->moveToThread(application->thread());
        QMetaObject::invokeMethod(instance, [application] {
            application->installEventFilter(instance);
            instance->refresh();
        }, Qt::QueuedConnection);
    });
    return *instance;
}

QuyenHeThong::QuyenHeThong(Times times, QObject* parent) : QObject(parent), times_(times) {}

QString QuyenHeThong::identifier(bool accessibility)
{
    return accessibility ? QStringLiteral("troNang") : QStringLiteral("ghiManHinh");
}

bool QuyenHeThong::requestIfNeeded(bool accessibility)
{
    if (isGrantedNow(accessibility)) {
        markAsked(accessibility);
        return true;
    }
    if (daHoi().value(identifier(accessibility)) == buildIdentity())
        return false;
    markAsked(accessibility);
    QMetaObject::invokeMethod(&shared(), [accessibility] { prompt(accessibility); }, Qt::QueuedConnection);
    return false;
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
    const QString identity = buildIdentity();
    if (record.value(id) == identity)
        return;
    record.insert(id, identity);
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

void QuyenHeThong::prompt(bool accessibility)
{
    streamLog(QStringLiteral("quyền ") + permissionName(accessibility)
              + QStringLiteral(": X11 không có hộp thoại xin quyền — giải thích trên giao diện"));
    emit shared().hintRequested(accessibility);
}

void QuyenHeThong::openSettings(bool accessibility)
{
    streamLog(QStringLiteral("quyền ") + permissionName(accessibility)
              + QStringLiteral(": X11 không có trang cài đặt quyền — giải thích trên giao diện"));
    emit shared().hintRequested(accessibility);
}

QString QuyenHeThong::buildIdentity()
{
    {
        IdentityOverride& stored = identityOverride();
        QMutexLocker lock(&stored.lock);
        if (stored.identity)
            return *stored.identity;
    }
    static const QString identity = readBuildIdentity();
    return identity;
}

void QuyenHeThong::setBuildIdentity(std::optional<QString> identity)
{
    IdentityOverride& stored = identityOverride();
    QMutexLocker lock(&stored.lock);
    stored.identity = std::move(identity);
}

void QuyenHeThong::refresh()
{
    const bool screen = isGrantedNow(false);
    const bool input = isGrantedNow(true);
    if (std::exchange(coGhiManHinh_, screen) != screen)
        emit coGhiManHinhChanged();
    if (std::exchange(coTroNang_, input) != input)
        emit coTroNangChanged();
}

void QuyenHeThong::requestOrOpenSettings(bool accessibility)
{
    if (isGrantedNow(accessibility)) {
        refresh();
        return;
    }
    if (daHoi().value(identifier(accessibility)) == buildIdentity()) {
        openSettings(accessibility);
        return;
    }
    requestIfNeeded(accessibility);
}

void QuyenHeThong::checkAtLaunch()
{
    if (isGrantedNow(false)) {
        refresh();
        requestIfNeeded(true);
        refresh();
        return;
    }
    requestIfNeeded(false);
    QTimer::singleShot(times_.accessibilityDelay, this, [this] {
        requestIfNeeded(true);
        refresh();
    });
}

bool QuyenHeThong::eventFilter(QObject* watched, QEvent* event)
{
    // The user may have changed the X display's access while elsewhere.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationStateChange)
        refresh();
    return QObject::eventFilter(watched, event);
}

} // namespace ryn
