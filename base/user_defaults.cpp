/*
 * Wraps one QSettings on an INI file behind a mutex, so reads and writes from different threads
 * never use it at the same time. The typed getters all read through value(), which takes the lock,
 * and then convert the returned variant outside it, falling back when its type does not fit.
 */
#include "base/user_defaults.h"

#include "base/folders.h"

#include <QMutexLocker>

namespace ryn {

UserDefaults& UserDefaults::standard()
{
    // A function-local static is built once, on the first call, and the C++ standard makes that
    // first construction safe to race. The file name is appended to Folders::config(), so that
    // folder must be settled before this first call.
    static UserDefaults defaults(Folders::config() + QStringLiteral("/Ryn.conf"));
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

bool UserDefaults::contains(const QString& key) const
{
    QMutexLocker lock(&mutex_);
    return settings_->contains(key);
}

QVariant UserDefaults::value(const QString& key) const
{
    QMutexLocker lock(&mutex_);
    return settings_->value(key);
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const
{
    // value() takes mutex_ and gives it back before returning. The getters must not hold mutex_
    // themselves, since QMutex is not recursive and value() would deadlock.
    const QVariant v = value(key);
    // The INI format stores every scalar as text, so a bool comes back as "true" or "false".
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Only the exact lowercase words count: "1", "yes" or "True" read as the fallback.
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return fallback;
}

qint64 UserDefaults::integer(const QString& key, qint64 fallback) const
{
    bool ok = false;
    // A missing key gives an invalid variant and ok stays false. INI text such as "45" converts,
    // while "hello" falls back.
    const qint64 result = value(key).toLongLong(&ok);
    return ok ? result : fallback;
}

double UserDefaults::real(const QString& key, double fallback) const
{
    bool ok = false;
    const double result = value(key).toDouble(&ok);
    return ok ? result : fallback;
}

QString UserDefaults::string(const QString& key, const QString& fallback) const
{
    const QVariant v = value(key);
    // A number set in this session is still held by QSettings as a number, so string() returns the
    // fallback for it.
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

QByteArray UserDefaults::data(const QString& key) const
{
    const QVariant v = value(key);
    // This has no fallback parameter: any other type, or a missing key, gives an empty array.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QStringList UserDefaults::stringList(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    // A list of one element reads back from INI as a plain string.
    if (v.typeId() == QMetaType::QString)
        return {v.toString()};
    // A missing key, or one of any other type, reads as an empty list.
    return {};
}

QVariantMap UserDefaults::dictionary(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    QMutexLocker lock(&mutex_);
    settings_->setValue(key, value);
}

void UserDefaults::remove(const QString& key)
{
    QMutexLocker lock(&mutex_);
    settings_->remove(key);
}

void UserDefaults::sync()
{
    QMutexLocker lock(&mutex_);
    settings_->sync();
}

QString UserDefaults::filePath() const
{
    QMutexLocker lock(&mutex_);
    return settings_->fileName();
}

} // namespace ryn
