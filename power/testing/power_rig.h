/*
 * Builds a HostPowerManager for tests out of fakes and a temporary folder, and lets the test shape
 * the machine those fakes describe, both before and after building it. The constructor lays out a
 * wake alarm and the /run/systemd/system folder under root(). It also routes every command of the
 * runner through answer(), where `answers` can replace the default reply for one helper verb or
 * program. make() builds the manager afresh from the current `now`, `interface`, defaults file and
 * folder. After that, helperRuns, helperTexts and storedSlots read back what the manager ran and
 * saved.
 */
#pragma once

#include "platform/power/testing/fake_system_power.h"
#include "platform/process/testing/fake_command_runner.h"
#include "power/host_power_manager.h"
#include "power/testing/fake_power_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace ryn::test {

// A host power manager on fakes: a runner that answers like a machine with the grant in place, the
// system's sleep in memory, a clock the test moves, the user's defaults and the machine's /sys and
// /run in a temporary folder. The real times and the zone of Berlin, where clocks change.
struct PowerRig {
    static inline const QString helper = QStringLiteral("/opt/ryn/ryn-power-helper");
    static inline const QString bundledHelper = QStringLiteral("/opt/ryn/bundled/ryn-power-helper");

    PowerRig()
    {
        // The rig starts as a machine with an RTC wake alarm; a test calls withoutWakeAlarm() to
        // take it away.
        withWakeAlarm();
        // Capturing this ties the responder to this rig's `answers`, which is read at each
        // command, so a test can add an answer after make().
        runner.setResponder([this](const QStringList& command) { return answer(command); });
    }

    ~PowerRig()
    {
        runner.release();
        // The manager goes here, explicitly, while the runner, defaults and folder it was built
        // from still exist.
        manager.reset();
    }

    QString root() const { return folder.filePath(QStringLiteral("root")); }
    QString defaultsFile() const { return folder.filePath(QStringLiteral("Ryn.conf")); }

    void withWakeAlarm()
    {
        QDir().mkpath(root() + QStringLiteral("/sys/class/rtc/rtc0"));
        QDir().mkpath(root() + QStringLiteral("/run/systemd/system"));
        // Opening for writing creates the wakealarm file empty; the temporary QFile closes it at
        // once.
        QFile(root() + QStringLiteral("/sys/class/rtc/rtc0/wakealarm")).open(QIODevice::WriteOnly);
    }
    void withoutWakeAlarm() { QFile::remove(root() + QStringLiteral("/sys/class/rtc/rtc0/wakealarm")); }
    // Lays out a BAT0 power supply of type Battery that reports Discharging, in the sysfs form of
    // one value and a newline per file.
    void onBattery()
    {
        const QString battery = root() + QStringLiteral("/sys/class/power_supply/BAT0");
        QDir().mkpath(battery);
        QFile type(battery + QStringLiteral("/type"));
        type.open(QIODevice::WriteOnly);
        type.write("Battery\n");
        QFile status(battery + QStringLiteral("/status"));
        status.open(QIODevice::WriteOnly);
        status.write("Discharging\n");
    }

    HostPowerManager& make()
    {
        // The previous manager is dropped first, since it was given the defaults object that the
        // next line replaces.
        manager.reset();
        defaults = std::make_unique<UserDefaults>(defaultsFile());
        auto fakeSystem = std::make_unique<FakeSystemPower>();
        // The clock starts at the value `now` holds at this call, so set `now` before make().
        auto fakeClock = std::make_unique<FakePowerClock>(now);
        // These are non-owning views of the fakes, kept so a test can drive them after the
        // unique_ptrs move into the manager; each make() replaces them.
        system = fakeSystem.get();
        clock = fakeClock.get();
        PowerPaths paths;
        paths.helper = helper;
        paths.bundledHelper = bundledHelper;
        paths.systemRoot = root();
        // wakeInterface reads the `interface` member at each call, so a test may change it after
        // make().
        manager = std::make_unique<HostPowerManager>(HostPowerManager::Parts{.runner = runner,
                                                                             .system = std::move(fakeSystem),
                                                                             .clock = std::move(fakeClock),
                                                                             .defaults = *defaults,
                                                                             .paths = paths,
                                                                             .zone = QTimeZone("Europe/Berlin"),
                                                                             .wakeInterface = [this] { return interface; }});
        return *manager;
    }

    // The default answers of the machine; `answers` overrides them for one helper verb or tool.
    CommandResult answer(const QStringList& command)
    {
        const QString verb = helperVerb(command);
        if (answers.contains(verb))
            return answers.value(verb)(command);
        // Any ethtool call gets the same fixed report for eth0 that lists Wake-on support,
        // whatever interface it asked about.
        if (command.front() == QLatin1String("/usr/sbin/ethtool"))
            return {0, QStringLiteral("Settings for eth0:\n\tSupports Wake-on: pumbg\n\tWake-on: g\n")};
        // Everything else, sudo runs of helper verbs included, succeeds with 0 and no text.
        return {0, {}};
    }

    // "check", "wake-add", ... for the helper run through sudo; the program otherwise.
    static QString helperVerb(const QStringList& command)
    {
        // For example, {"/usr/bin/sudo", "-n", helper, "wake-add", text} gives "wake-add"; a sudo
        // run of bundledHelper or of any other program gives "/usr/bin/sudo".
        if (command.size() > 3 && command[0] == QLatin1String("/usr/bin/sudo") && command[1] == QLatin1String("-n")
            && command[2] == helper)
            return command[3];
        return command.front();
    }

    QList<QStringList> helperRuns(const QString& verb) const
    {
        QList<QStringList> runs;
        for (const QStringList& command : runner.commands())
            if (helperVerb(command) == verb)
                runs << command;
        return runs;
    }
    QStringList helperTexts(const QString& verb) const
    {
        QStringList texts;
        // value(4) is the argument after the verb, and an empty string when the run had none.
        for (const QStringList& command : helperRuns(verb))
            texts << command.value(4);
        return texts;
    }
    // Reads the file through a new UserDefaults, not through `defaults`.
    QStringList storedSlots() const { return UserDefaults(defaultsFile()).stringList(WakeKeys::scheduledSlots); }
    void storeSlots(const QStringList& texts)
    {
        UserDefaults store(defaultsFile());
        store.setValue(WakeKeys::scheduledSlots, texts);
    }

    // Declared first, so it is built before the constructor fills root() and destroyed after every
    // other member.
    QTemporaryDir folder;
    FakeCommandRunner runner;
    // Keyed by helperVerb; the function in each entry gets the whole command line.
    QHash<QString, std::function<CommandResult(const QStringList&)>> answers;
    QString interface;
    QDateTime now = QDateTime(QDate(2026, 5, 4), QTime(8, 3, 30), QTimeZone::utc());
    std::unique_ptr<UserDefaults> defaults;
    FakeSystemPower* system = nullptr;
    FakePowerClock* clock = nullptr;
    std::unique_ptr<HostPowerManager> manager;
};

} // namespace ryn::test
