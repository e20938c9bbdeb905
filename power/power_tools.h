#pragma once

#include "platform/process/command_runner.h"
#include "power/power_times.h"
#include "power/wake_planner.h"

#include <QString>

#include <optional>

namespace ryn {

// Where the power manager finds the tools it runs and the system files it reads.
struct PowerPaths {
    QString sudo = QStringLiteral("/usr/bin/sudo");
    // The copy of the root helper that the grant installed, the only one sudo lets the user run.
    QString helper = QStringLiteral("/usr/local/libexec/ryn/ryn-power-helper");
    // The helper that came with the program, which installs the grant and that copy.
    QString bundledHelper = bundledHelperPath();
    QString ethtool = QStringLiteral("/usr/sbin/ethtool");
    QString systemctl = QStringLiteral("/usr/bin/systemctl");
    // Put before the system's files (/sys, /run) read without root: for tests.
    QString systemRoot;

    static QString bundledHelperPath();
};

// The system tools and files behind the power manager. Everything that needs root goes through
// the helper; the calls that wait for a tool are for the manager's background queue only.
class PowerTools {
public:
    PowerTools(CommandRunner& runner, PowerPaths paths, PowerTimes times);

    // Whether the grant is in place: sudo runs the installed helper without a password.
    bool isScheduleAuthorized();
    CommandResult addWake(const PlannedSlot& slot);
    // Cancels every wake set under that text; the outcome is not needed.
    void cancelWake(const QString& text);
    // Installs the grant through sudo or pkexec, which may ask for a password.
    CommandResult installGrant();
    void switchWakeOnLanOn(const QString& interface);
    // Whether the interface wakes on a magic packet; true when that cannot be told.
    bool readWakeOnNetwork(const QString& interface);
    // Asks the system to sleep, honouring other programs' locks; not waited for.
    void sleepNow();

    // Read from files anyone may read, without running anything.
    bool isScheduleAvailable() const;
    bool isOnACPower() const;

    // The "Wake-on:" setting of an ethtool listing: whether it has magic packets ("g"); nothing
    // when the listing has no such line.
    static std::optional<bool> wakesOnMagicPacket(const QString& listing);

private:
    CommandResult asRoot(const QStringList& arguments);

    CommandRunner& runner_;
    PowerPaths paths_;
    PowerTimes times_;
};

} // namespace ryn
