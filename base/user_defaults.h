#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace ryn {

// The user's preferences: typed values by dotted key, usable from any thread, persisted in
// an INI file below $XDG_CONFIG_HOME/Ryn. A missing key, or a value of another type, reads as
// the given fallback.
class UserDefaults {
public:
    // The process-wide store, opened on first use at $XDG_CONFIG_HOME/Ryn/Ryn.conf.
    static UserDefaults& standard();

    explicit UserDefaults(const QString& filePath);

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;

    bool boolValue(const QString& key, bool fallback = false) const;
    qint64 integer(const QString& key, qint64 fallback = 0) const;
    double real(const QString& key, double fallback = 0) const;
    QString string(const QString& key, const QString& fallback = {}) const;
    QByteArray data(const QString& key) const;
    QStringList stringList(const QString& key) const;
    QVariantMap dictionary(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes pending changes to disk; changes are also written when the store is destroyed.
    void sync();

    QString filePath() const;

private:
    mutable QMutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace ryn
