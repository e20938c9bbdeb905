/*
 * Tests FileRevealer against a private D-Bus daemon. One connection registers an object that
 * exports ShowItems under the file manager's well-known name, and a separate connection is given
 * to the revealer. Each test injects a folder opener that only records folders, so the fallback
 * can be observed without starting a program. The cases cover a file manager that answers, a name
 * that nobody owns, and a bus address that cannot be reached.
 */
#include "platform/desktop/file_revealer.h"
#include "platform/power/testing/dbus_daemon_session.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using namespace ryn;

namespace {

// The file manager's D-Bus face: records the items it is asked to show.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Every URI of every call, in the order the calls arrive.
    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString&)
    {
        shown << uris;
        // Lets a QSignalSpy wait until the call has arrived.
        emit showed();
    }

signals:
    void showed();
};

} // namespace

class FileRevealerTest : public QObject {
    Q_OBJECT

private slots:
    void aFileManagerShowsTheFile()
    {
        test::DBusDaemonSession daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.failure()));
        // A separately named connection, so the revealer's call travels through the daemon to
        // reach it.
        QDBusConnection service = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("file-manager"));
        FileManagerStandIn standIn;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &standIn,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        QStringList opened;
        const FileRevealer revealer(QDBusConnection::connectToBus(daemon.address(), QStringLiteral("revealer")),
                                    [&](const QString& folder) { opened << folder; });
        const QString log = QStringLiteral("/home/user/.local/state/Ryn/stream log.txt");
        QSignalSpy showed(&standIn, &FileManagerStandIn::showed);
        revealer.reveal(log);
        QVERIFY(showed.wait(30000));
        // The space in the file name must arrive percent-encoded.
        QCOMPARE(standIn.shown, QStringList{QStringLiteral("file:///home/user/.local/state/Ryn/stream%20log.txt")});
        // Gives a late error reply time to reach the opener before the test checks that the opener
        // was never called.
        QTest::qWait(100);
        QVERIFY(opened.isEmpty());

        // Named connections stay registered in Qt until they are removed, so each test drops its
        // own.
        QDBusConnection::disconnectFromBus(QStringLiteral("revealer"));
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    }

    void withoutAFileManagerTheFolderOpens()
    {
        test::DBusDaemonSession daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.failure()));
        QStringList opened;
        const FileRevealer revealer(QDBusConnection::connectToBus(daemon.address(), QStringLiteral("alone")),
                                    [&](const QString& folder) { opened << folder; });
        revealer.reveal(QStringLiteral("/var/log/ryn/stream.log"));
        // With no owner for the name, the call ends in an error reply, so the folder opens later
        // and the test has to wait for it.
        QTRY_COMPARE_WITH_TIMEOUT(opened, QStringList{QStringLiteral("/var/log/ryn")}, 30000);
        QDBusConnection::disconnectFromBus(QStringLiteral("alone"));
    }

    void withoutASessionBusTheFolderOpens()
    {
        QStringList opened;
        const FileRevealer revealer(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                  QStringLiteral("none")),
                                    [&](const QString& folder) { opened << folder; });
        revealer.reveal(QStringLiteral("/var/log/ryn/stream.log"));
        // A connection that could not be made takes the immediate path, so the folder is already
        // recorded when reveal() returns.
        QCOMPARE(opened, QStringList{QStringLiteral("/var/log/ryn")});
        QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    }
};

QTEST_GUILESS_MAIN(FileRevealerTest)
#include "file_revealer_test.moc"
