/*
 * Writes fake power supply trees into a temporary directory and checks isOnACPower's answer for
 * each row. writeSupplies turns each string into a directory holding a type file and one file per
 * attribute, each value followed by a newline.
 */
#include "platform/power/power_supply.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn;

namespace {

// "name:type:attribute=value,..." for each supply.
void writeSupplies(const QString& root, const QStringList& supplies)
{
    for (const QString& supply : supplies) {
        const QStringList parts = supply.split(QLatin1Char(':'));
        const QDir dir(root + QStringLiteral("/sys/class/power_supply/") + parts[0]);
        QDir().mkpath(dir.path());
        QFile type(dir.filePath(QStringLiteral("type")));
        type.open(QIODevice::WriteOnly);
        type.write(parts[1].toLatin1() + "\n");
        // parts.value(2) is empty when no attributes are given, so nothing more is written, as for
        // "AC:Mains".
        for (const QString& attribute : parts.value(2).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            QFile file(dir.filePath(attribute.section(QLatin1Char('='), 0, 0)));
            file.open(QIODevice::WriteOnly);
            // Everything after the first '=' is the value; the reader trims the newline.
            file.write(attribute.section(QLatin1Char('='), 1).toLatin1() + "\n");
        }
    }
}

} // namespace

class PowerSupplyTest : public QObject {
    Q_OBJECT

private slots:
    void onACPower_data()
    {
        QTest::addColumn<QStringList>("supplies");
        QTest::addColumn<bool>("onAC");
        // No supply directory at all counts as mains.
        QTest::newRow("no information") << QStringList() << true;
        QTest::newRow("mains online") << QStringList{"AC:Mains:online=1", "BAT0:Battery:status=Charging"} << true;
        QTest::newRow("mains offline beside a battery")
            << QStringList{"AC:Mains:online=0", "BAT0:Battery:status=Full"} << false;
        QTest::newRow("battery discharging, nothing else") << QStringList{"BAT0:Battery:status=Discharging"} << false;
        QTest::newRow("battery full, nothing else") << QStringList{"BAT0:Battery:status=Full"} << true;
        // An online USB supply wins over an offline mains and a discharging battery.
        QTest::newRow("USB-C power online") << QStringList{"ucsi-source-psy-1:USB:online=1", "AC:Mains:online=0",
                                                           "BAT0:Battery:status=Discharging"}
                                            << true;
        // scope=Device leaves the mouse battery out, so nothing is known and the machine counts as
        // on mains.
        QTest::newRow("a mouse battery on a desktop")
            << QStringList{"hidpp_battery_0:Battery:scope=Device,status=Discharging"} << true;
        // Offline mains without a battery is not taken as running off mains.
        QTest::newRow("mains offline, no battery") << QStringList{"AC:Mains:online=0"} << true;
        // Without online or status files no flag is set, so the result is mains.
        QTest::newRow("unreadable attributes") << QStringList{"AC:Mains", "BAT0:Battery"} << true;
    }
    void onACPower()
    {
        QFETCH(QStringList, supplies);
        QFETCH(bool, onAC);
        // A fresh root per row keeps the rows apart.
        QTemporaryDir root;
        writeSupplies(root.path(), supplies);
        QCOMPARE(PowerSupply::isOnACPower(root.path()), onAC);
    }
};

QTEST_GUILESS_MAIN(PowerSupplyTest)
#include "power_supply_test.moc"
