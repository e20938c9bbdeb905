#include "tools/pairing-server/binding_file.h"

#include "platform/crypto/base64.h"
#include "protocol/session/stream_security.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace ryn::pairing_server {

namespace {

constexpr qsizetype publicKeySize = 32;

} // namespace

std::variant<Bindings, QString> BindingFile::load() const
{
    QFile file(path_);
    if (!file.exists())
        return Bindings();
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path_, file.errorString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || !document.object().value(QLatin1StringView("hosts")).isArray())
        return QStringLiteral("%1 is not a bindings file of this server").arg(path_);
    Bindings bindings;
    for (const QJsonValue entry : document.object().value(QLatin1StringView("hosts")).toArray()) {
        const QString id = entry.toObject().value(QLatin1StringView("id")).toString();
        const auto key = crypto::decodeBase64(entry.toObject().value(QLatin1StringView("pub")).toString().toLatin1());
        if (StreamSecurity::isValidDeviceID(id) && id.size() == 9 && key && key->size() == publicKeySize)
            bindings.insert(id, *key);
    }
    return bindings;
}

bool BindingFile::save(const Bindings& bindings) const
{
    QStringList ids = bindings.keys();
    std::sort(ids.begin(), ids.end());
    QJsonArray hosts;
    for (const QString& id : ids)
        hosts.append(QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("pub"), QString::fromLatin1(bindings.value(id).toBase64())}});
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("v"), 1}, {QStringLiteral("hosts"), hosts}}).toJson());
    return file.commit();
}

} // namespace ryn::pairing_server
