/*
 * Reads the power supply attributes under an optional root and decides between mains and battery.
 * Each supply directory is classed as a device, a battery or an external supply, flags are
 * gathered across all of them, and the decision is made at the end.
 */
#include "platform/power/power_supply.h"

#include <QDir>
#include <QFile>

namespace ryn {

namespace {

QString attribute(const QDir& supply, const char* name)
{
    QFile file(supply.filePath(QLatin1String(name)));
    // Reads at most 256 bytes, trimmed of the newline; gives an empty string when the file can't
    // be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.read(256)).trimmed() : QString();
}

} // namespace

bool PowerSupply::isOnACPower(const QString& root)
{
    const QDir supplies(root + QStringLiteral("/sys/class/power_supply"));
    bool battery = false;
    bool discharging = false;
    bool externalOnline = false;
    bool externalOffline = false;
    for (const QString& name : supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QDir supply(supplies.filePath(name));
        if (attribute(supply, "scope") == QLatin1String("Device"))
            continue;
        if (attribute(supply, "type") == QLatin1String("Battery")) {
            battery = true;
            discharging = discharging || attribute(supply, "status") == QLatin1String("Discharging");
            continue;
        }
        const QString online = attribute(supply, "online");
        externalOnline = externalOnline || online == QLatin1String("1");
        externalOffline = externalOffline || online == QLatin1String("0");
    }
    if (externalOnline)
        return true;
    // An online external supply wins even over a discharging battery. Example: AC offline beside a
    // full battery gives false, while AC offline alone gives true.
    return !discharging && !(battery && externalOffline);
}

} // namespace ryn
