/*
 * Reads the build's settings from a JSON resource compiled into the program, letting a RYN_BUNDLE_
 * environment variable replace any entry. Text and flag lookups check the override first and the
 * parsed file second. The named accessors wrap those lookups with their defaults.
 */
#include "base/bundle_info.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace ryn {

namespace {

const QJsonObject& compiled()
{
    // A function-local static is initialised once, thread-safely, so the file is parsed a single
    // time; a missing resource or unparsable JSON leaves an empty object, and every entry then
    // reads as absent.
    static const QJsonObject entries = [] {
        QFile file(QStringLiteral(":/bundle/bundle.json"));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return entries;
}

std::optional<QString> override(const QString& name)
{
    const QByteArray variable = "RYN_BUNDLE_" + name.toUtf8();
    // Tests whether the variable is set, not whether it is empty, so an override of "" still
    // counts as text and replaces the entry.
    if (!qEnvironmentVariableIsSet(variable.constData()))
        return std::nullopt;
    return qEnvironmentVariable(variable.constData());
}

} // namespace

std::optional<QString> BundleInfo::text(const QString& name)
{
    if (const std::optional<QString> replaced = override(name))
        return replaced;
    const QJsonValue value = compiled().value(name);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

bool BundleInfo::flag(const QString& name, bool fallback)
{
    // An override that is none of the four accepted spellings falls through to the compiled value.
    if (const std::optional<QString> replaced = override(name)) {
        if (*replaced == QLatin1String("true") || *replaced == QLatin1String("1"))
            return true;
        if (*replaced == QLatin1String("false") || *replaced == QLatin1String("0"))
            return false;
    }
    const QJsonValue value = compiled().value(name);
    return value.isBool() ? value.toBool() : fallback;
}

QString BundleInfo::version()
{
    return text(versionKey).value_or(QStringLiteral("?"));
}

QString BundleInfo::pairingHost()
{
    return text(pairingHostKey).value_or(QString());
}

QString BundleInfo::browserViewerHost()
{
    return text(browserViewerHostKey).value_or(QString());
}

QString BundleInfo::website()
{
    return text(websiteKey).value_or(QString());
}

bool BundleInfo::isDistroPackaged()
{
    return flag(distroPackagedKey, false);
}

} // namespace ryn
