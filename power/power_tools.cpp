/*
 * Runs the system tools behind the power manager and reads system files. Each root action runs
 * sudo non-interactively on the installed helper with a subcommand and waits up to the command
 * limit. Only the grant runs the bundled helper through runAsRoot, with the longer grant limit.
 * Wake-on-LAN state is parsed from ethtool's listing, and alarm availability and AC power are read
 * from files under the configured system root.
 */
#include "power/power_tools.h"

#include "platform/power/power_supply.h"
#include "platform/process/run_as_root.h"
#include "power/helper/wake_alarm.h"

#include <QFile>

namespace ryn {

QString PowerPaths::bundledHelperPath()
{
    return QFile::decodeName(RYN_POWER_HELPER_PATH);
}

PowerTools::PowerTools(CommandRunner& runner, PowerPaths paths, PowerTimes times)
    : runner_(runner)
    , paths_(std::move(paths))
    , times_(times)
{
}

CommandResult PowerTools::asRoot(const QStringList& arguments)
{
    // "-n" makes sudo fail instead of prompting, so without the grant a call returns a nonzero
    // status rather than waiting for a password.
    return runner_.runAndWait(paths_.sudo, QStringList{QStringLiteral("-n"), paths_.helper} + arguments,
                              times_.commandLimit);
}

bool PowerTools::isScheduleAuthorized()
{
    return asRoot({QStringLiteral("check")}).status == 0;
}

CommandResult PowerTools::addWake(const PlannedSlot& slot)
{
    // The helper gets the slot's text, under which it is later cancelled, and its instant as Unix
    // seconds.
    return asRoot({QStringLiteral("wake-add"), slot.text, QString::number(slot.at.toSecsSinceEpoch())});
}

void PowerTools::cancelWake(const QString& text)
{
    asRoot({QStringLiteral("wake-cancel"), text});
}

CommandResult PowerTools::installGrant()
{
    return runAsRoot(runner_, {paths_.bundledHelper, QStringLiteral("install-grant")}, times_.grantLimit);
}

void PowerTools::switchWakeOnLanOn(const QString& interface)
{
    asRoot({QStringLiteral("wol-on"), interface});
}

bool PowerTools::readWakeOnNetwork(const QString& interface)
{
    // With no interface there is nothing to check, so the answer is true, the same as for a
    // listing without the line.
    if (interface.isEmpty())
        return true;
    const CommandResult listing = runner_.runAndWait(paths_.ethtool, {interface}, times_.commandLimit);
    return wakesOnMagicPacket(listing.output).value_or(true);
}

void PowerTools::sleepNow()
{
    runner_.run(paths_.systemctl, {QStringLiteral("suspend")}, times_.commandLimit);
}

bool PowerTools::isScheduleAvailable() const
{
    return helper::WakeAlarm::available(paths_.systemRoot.toStdString()) != helper::WakeAlarm::Kind::none;
}

bool PowerTools::isOnACPower() const
{
    return PowerSupply::isOnACPower(paths_.systemRoot);
}

std::optional<bool> PowerTools::wakesOnMagicPacket(const QString& listing)
{
    static const QLatin1String label("Wake-on:");
    // The first line that starts with the label decides: "Wake-on: pumbg" gives true and "Wake-on:
    // d" false, while "Supports Wake-on: pumbg" is skipped because it starts with another word.
    for (const QStringView line : QStringView(listing).split(QLatin1Char('\n'))) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(label))
            return trimmed.mid(label.size()).trimmed().contains(QLatin1Char('g'));
    }
    return std::nullopt;
}

} // namespace ryn
