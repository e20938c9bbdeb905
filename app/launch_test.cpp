/*
 * Qt test cases for the launch path: command-line parsing, reading of --open targets against a
 * device book, the JSON handover message, and the single-instance lock and socket in a temporary
 * folder. Table-driven cases pair each input with either the expected error or the expected parsed
 * values. The single-instance cases run a later launch on a second thread while this one pumps
 * events.
 */
#include "app/launch_options.h"
#include "app/launch_request.h"
#include "app/open_target.h"
#include "app/single_instance.h"

#include "base/testing/temporary_home.h"
#include "protocol/store/device_book.h"
#include "protocol/store/l10n.h"

#include <QDir>
#include <QSysInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace ryn;

namespace {

// A later launch's claim of the folder, made on a thread of its own. While it waits this thread
// runs its event loop, so that a first instance here answers, unless `answer` is false.
SingleInstance::Claim claimFromAnotherThread(const QString& folder, const QByteArray& message,
                                             SingleInstance::Times times = {}, bool answer = true)
{
    // -1 means the claim has not finished yet; the worker stores the Claim's integer value once it
    // returns.
    std::atomic<int> outcome{-1};
    // This SingleInstance lives only on the worker thread, so its claim competes with any instance
    // on this thread for the same folder.
    std::thread later([&] { outcome = int(SingleInstance(folder, times).claim(message)); });
    // qWaitFor processes this thread's events so a first instance here can accept and read the
    // message. With answer false the thread goes straight to join and blocks, as a hung holder
    // would.
    if (answer)
        (void)QTest::qWaitFor([&] { return outcome.load() >= 0; }, 20000);
    later.join();
    return SingleInstance::Claim(outcome.load());
}

// A process number that names no running process.
qint64 deadProcess()
{
    // Counts down from a high number and takes the first with no /proc entry, so this relies on a
    // /proc filesystem.
    for (qint64 pid = 4000000;; --pid)
        if (!QDir(QStringLiteral("/proc/%1").arg(pid)).exists())
            return pid;
}

} // namespace

class LaunchTest : public QObject {
    Q_OBJECT

    test::TemporaryHome home_;

private slots:
    void initTestCase()
    {
        // Every case below runs after the temporary home is started; a failed start fails the
        // whole test case.
        QVERIFY(home_.start());
    }

    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("wrong");
        // role and port use -1 for absent; wrong holds the expected error text and is empty when
        // parsing should succeed.
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("open");
        QTest::addColumn<bool>("headless");
        QTest::newRow("none") << QStringList() << QString() << -1 << -1 << QString() << false;
        // Flags and valued options mix in any order, and port 0 is accepted as a value.
        QTest::newRow("everything") << QStringList{"--role", "client", "--port", "0", "--headless"} << QString()
                                    << int(AppMode::client) << 0 << QString() << true;
        // The equals form takes everything after the first equals sign, so an address with its
        // port passes as one value.
        QTest::newRow("with equals") << QStringList{"--role=remote", "--open=127.0.0.1:5910", "--port=65535"}
                                     << QString() << int(AppMode::remote) << 65535 << "127.0.0.1:5910" << false;
        // A near-miss name is refused as written, and parsing stops there without reading
        // "client".
        QTest::newRow("unknown option") << QStringList{"--roles", "client"} << "--roles" << -1 << -1 << QString()
                                        << false;
        QTest::newRow("short option") << QStringList{"-h"} << "-h" << -1 << -1 << QString() << false;
        QTest::newRow("stray argument") << QStringList{"client"} << "client" << -1 << -1 << QString() << false;
        // A role written in capitals is refused; the error joins the option and its value with a
        // space.
        QTest::newRow("role in capitals") << QStringList{"--role", "Client"} << "--role Client" << -1 << -1 << QString()
                                          << false;
        QTest::newRow("missing value") << QStringList{"--open"} << "--open" << -1 << -1 << QString() << false;
        QTest::newRow("port too large") << QStringList{"--port", "65536"} << "--port 65536" << -1 << -1 << QString()
                                        << false;
        // With the equals form the error is the argument exactly as given, with no space added.
        QTest::newRow("negative port") << QStringList{"--port=-1"} << "--port=-1" << -1 << -1 << QString() << false;
        QTest::newRow("port with sign") << QStringList{"--port", "+5"} << "--port +5" << -1 << -1 << QString() << false;
        // A blank value trims to empty and is refused, while the error keeps the raw value, hence
        // two spaces.
        QTest::newRow("empty target") << QStringList{"--open", " "} << "--open  " << -1 << -1 << QString() << false;
        // There is no passcode option, so it fails as unknown before its value is looked at.
        QTest::newRow("no passcode option") << QStringList{"--passcode", "123456"} << "--passcode" << -1 << -1
                                            << QString() << false;
    }

    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, wrong);
        const auto parsed = LaunchOptions::parse(arguments);
        if (!wrong.isEmpty()) {
            QCOMPARE(std::get<QString>(parsed), wrong);
            return;
        }
        const LaunchOptions& options = std::get<LaunchOptions>(parsed);
        QTEST(options.role ? int(*options.role) : -1, "role");
        QTEST(options.port ? int(*options.port) : -1, "port");
        QTEST(options.open, "open");
        QTEST(options.headless, "headless");
        // isBare holds when neither a role nor a target is asked for, whatever port or headless
        // say.
        QCOMPARE(options.isBare(), !options.role && options.open.isEmpty());
    }

    void targets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("passcode");
        // error is the expected table key for a refusal; key is the target's identity, either the
        // bare ID or the address with its port.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("port");
        // A bare nine-digit ID keeps the ID as key and uses port 5910, the same default added to
        // addresses written without a port.
        QTest::newRow("machine ID") << "123456782" << "654321" << QString() << "123456782" << 5910;
        // Spaces and dashes inside an ID, and spaces in the passcode, are ignored.
        QTest::newRow("grouped ID") << "123 456-782" << "654 321" << QString() << "123456782" << 5910;
        QTest::newRow("ID of 8 digits") << "12345678" << "654321" << "remote.err.id" << QString() << 0;
        QTest::newRow("ID with a wrong check digit") << "123456789" << "654321" << "remote.err.badID" << QString() << 0;
        QTest::newRow("IPv4") << "127.0.0.1" << "654321" << QString() << "127.0.0.1:5910" << 5910;
        QTest::newRow("IPv4 and port") << "192.168.1.20:6000" << "654321" << QString() << "192.168.1.20:6000" << 6000;
        QTest::newRow("host name") << "desk.local:7000" << "654321" << QString() << "desk.local:7000" << 7000;
        // The key drops the brackets around an IPv6 address and appends the port after a colon.
        QTest::newRow("IPv6 in brackets") << "[::1]:5911" << "654321" << QString() << "::1:5911" << 5911;
        // A bare IPv6 address is not split at its last colon; the whole text is the address.
        QTest::newRow("bare IPv6") << "fe80::1" << "654321" << QString() << "fe80::1:5910" << 5910;
        QTest::newRow("IPv4 inside IPv6") << "[::ffff:192.0.2.1]:5911" << "654321" << QString() << "::ffff:192.0.2.1:5911"
                                          << 5911;
        // Read as a person reads them, or refused: never dialled as another address than written.
        QTest::newRow("IPv6 scoped to an interface here") << "fe80::1%lo" << "654321" << QString() << "fe80::1%lo:5910"
                                                           << 5910;
        // A numeric scope is accepted as written; a scope naming no interface, such as "nosuch0"
        // or "a b", is refused.
        QTest::newRow("scope by interface number") << "[fe80::1%1]:5911" << "654321" << QString() << "fe80::1%1:5911"
                                                   << 5911;
        QTest::newRow("scope naming no interface") << "fe80::1%a b" << "654321" << "cli.error.scope" << QString() << 0;
        QTest::newRow("scope of no interface, in brackets")
            << "[fe80::1%nosuch0]:5911" << "654321" << "cli.error.scope" << QString() << 0;
        QTest::newRow("empty scope") << "fe80::1%" << "654321" << "cli.error.scope" << QString() << 0;
        // IPv4 text that could be read as octal, hexadecimal or with fewer than four parts is
        // refused rather than reinterpreted.
        QTest::newRow("octal IPv4") << "017.0.0.1" << "654321" << "cli.error.ipv4" << QString() << 0;
        QTest::newRow("hexadecimal IPv4") << "0x7f.1" << "654321" << "cli.error.ipv4" << QString() << 0;
        QTest::newRow("IPv4 of two numbers") << "3.5" << "654321" << "cli.error.ipv4" << QString() << 0;
        // A single number with a port is also refused as IPv4, not read as one 32-bit address.
        QTest::newRow("IPv4 as one number, with port") << "2130706433:5910" << "654321" << "cli.error.ipv4" << QString()
                                                       << 0;
        QTest::newRow("leading zeros") << "127.000.000.001" << "654321" << "cli.error.ipv4" << QString() << 0;
        QTest::newRow("IPv4 and a dot") << "127.0.0.1." << "654321" << "cli.error.ipv4" << QString() << 0;
        // A dotted name whose last label is a number is refused as IPv4, while "1e100.net" stays a
        // host name.
        QTest::newRow("name ending in a number") << "desk.5" << "654321" << "cli.error.ipv4" << QString() << 0;
        QTest::newRow("ID at an octal address") << "123456782@017.0.0.1" << "654321" << "cli.error.ipv4" << QString()
                                                << 0;
        QTest::newRow("name beginning with digits") << "1e100.net" << "654321" << QString() << "1e100.net:5910" << 5910;
        QTest::newRow("highest IPv4") << "255.255.255.255" << "654321" << QString() << "255.255.255.255:5910" << 5910;
        QTest::newRow("IPv4 past 255") << "256.0.0.1" << "654321" << "cli.error.ipv4" << QString() << 0;
        QTest::newRow("octal IPv4 and port") << "010.200.001.001:5911" << "654321" << "cli.error.ipv4" << QString() << 0;
        QTest::newRow("IPv4 of three numbers") << "10.200.257" << "654321" << "cli.error.ipv4" << QString() << 0;
        // Seven digits alone fail as an ID, not as an address.
        QTest::newRow("a number of seven digits, no ID") << "2200001" << "654321" << "remote.err.id" << QString() << 0;
        QTest::newRow("signed IPv6 group") << "+0::f" << "654321" << "cli.error.target" << QString() << 0;
        QTest::newRow("signed IPv6 group, bracketed") << "[+01:db6::b]:5911" << "654321" << "cli.error.target"
                                                      << QString() << 0;
        // Ports here run from 1 to 65535, unlike --port, where 0 is accepted.
        QTest::newRow("port 0") << "127.0.0.1:0" << "654321" << "cli.error.target" << QString() << 0;
        QTest::newRow("port too large") << "127.0.0.1:70000" << "654321" << "cli.error.target" << QString() << 0;
        QTest::newRow("empty port") << "127.0.0.1:" << "654321" << "cli.error.target" << QString() << 0;
        QTest::newRow("blank in name") << "my desk" << "654321" << "cli.error.target" << QString() << 0;
        QTest::newRow("URL") << "https://desk/" << "654321" << "cli.error.target" << QString() << 0;
        QTest::newRow("unclosed bracket") << "[::1:5910" << "654321" << "cli.error.target" << QString() << 0;
        QTest::newRow("IPv4 in brackets") << "[127.0.0.1]:5910" << "654321" << "cli.error.target" << QString() << 0;
        // Without a passcode an address or unsaved ID cannot be opened, and a blank one counts as
        // none.
        QTest::newRow("no passcode") << "127.0.0.1" << QString() << "cli.error.noCode" << QString() << 0;
        QTest::newRow("unsaved ID, no passcode") << "123456782" << QString() << "cli.error.noCode" << QString() << 0;
        QTest::newRow("blank passcode") << "123456782" << " " << "cli.error.noCode" << QString() << 0;
        QTest::newRow("5 digits") << "127.0.0.1" << "12345" << "remote.err.code" << QString() << 0;
        QTest::newRow("7 digits") << "127.0.0.1" << "1234567" << "remote.err.code" << QString() << 0;
        QTest::newRow("letters") << "127.0.0.1" << "12a456" << "remote.err.code" << QString() << 0;
        // In the ID-at-address form the address is dialled and gives the key, while the ID is kept
        // for the passcode check.
        QTest::newRow("ID at address") << "123456782@127.0.0.1" << "654321" << QString() << "127.0.0.1:5910" << 5910;
        QTest::newRow("grouped ID at address and port")
            << "123 456 782 @ [::1]:5911" << "654321" << QString() << "::1:5911" << 5911;
        QTest::newRow("ID at nothing") << "123456782@" << "654321" << "cli.error.target" << QString() << 0;
        // An empty or non-numeric part before the at sign fails as a bad ID.
        QTest::newRow("nothing at address") << "@127.0.0.1" << "654321" << "remote.err.id" << QString() << 0;
        QTest::newRow("wrong check digit at address")
            << "123456789@127.0.0.1" << "654321" << "remote.err.badID" << QString() << 0;
        QTest::newRow("name at address") << "desk@127.0.0.1" << "654321" << "remote.err.id" << QString() << 0;
        QTest::newRow("two at signs") << "123456782@1@127.0.0.1" << "654321" << "cli.error.target" << QString() << 0;
        // A control character inside: the address parsers would read only what comes before it.
        QTest::newRow("NUL after a number") << QString::fromUtf8("3\0 *", 4) << "654321" << "cli.error.target"
                                            << QString() << 0;
        QTest::newRow("NUL before a port") << QString::fromUtf8("127.0.0.1\0:6000", 15) << "654321"
                                           << "cli.error.target" << QString() << 0;
        // A trailing NUL is not trimmed away as outer line feeds are; it still refuses the target.
        QTest::newRow("NUL after an ID") << QString::fromUtf8("123456782\0", 10) << "654321" << "cli.error.target"
                                         << QString() << 0;
        QTest::newRow("tab in a name") << "desk\t.local" << "654321" << "cli.error.target" << QString() << 0;
        QTest::newRow("escape in an address after an ID")
            << "123456782@127.0.0.1\x1b:5911" << "654321" << "cli.error.target" << QString() << 0;
        QTest::newRow("line feed around is trimmed") << "\n127.0.0.1\n" << "654321" << QString() << "127.0.0.1:5910"
                                                     << 5910;
    }

    void targets()
    {
        QFETCH(QString, text);
        QFETCH(QString, passcode);
        QFETCH(QString, error);
        // An empty device book, so every ID here is unsaved and needs the given passcode.
        DeviceBook book;
        const auto resolved = resolveOpenTarget(text, passcode, book);
        if (!error.isEmpty()) {
            QCOMPARE(std::get<QString>(resolved), error);
            return;
        }
        const RemoteTarget& target = std::get<RemoteTarget>(resolved);
        QTEST(target.key(), "key");
        // An ID written with the target is the one the passcode is proved for.
        QCOMPARE(target.device.deviceID, text.contains(u'@') || (!text.contains(u'.') && !text.contains(u':'))
                                             ? QStringLiteral("123456782") : QString());
        QTEST(int(target.port), "port");
        // The stored passcode is the given one with spaces removed, so "654 321" becomes "654321".
        QCOMPARE(target.passcode, QString(passcode).remove(u' '));
        // The window is titled by the text as written, which names what is dialled.
        if (!target.address.isEmpty() && !text.contains(u'@'))
            QCOMPARE(target.device.name, text.trimmed());
    }

    // A saved machine gives its name and the passcode remembered for it; the environment's wins.
    void savedMachine()
    {
        DeviceBook book;
        // add reports success; the saved passcode 111222 is what a target falls back to when none
        // is given.
        QVERIFY(book.add(QStringLiteral("Office"), QStringLiteral("123456782"), QStringLiteral("111222")));
        const auto remembered = resolveOpenTarget(QStringLiteral("123456782"), QString(), book);
        QCOMPARE(std::get<RemoteTarget>(remembered).passcode, QStringLiteral("111222"));
        QCOMPARE(std::get<RemoteTarget>(remembered).device.name, QStringLiteral("Office"));
        const auto given = resolveOpenTarget(QStringLiteral("123456782"), QStringLiteral("333444"), book);
        QCOMPARE(std::get<RemoteTarget>(given).passcode, QStringLiteral("333444"));
        // A valid ID that is not in the book, with no passcode, fails for lack of one.
        const auto unknown = resolveOpenTarget(QStringLiteral("987654324"), QString(), book);
        QCOMPARE(std::get<QString>(unknown), QStringLiteral("cli.error.noCode"));
        // A saved ID written before an address still takes the saved name and passcode, while the
        // address and port form the key.
        const auto atAddress = resolveOpenTarget(QStringLiteral("123456782@127.0.0.1:5911"), QString(), book);
        QCOMPARE(std::get<RemoteTarget>(atAddress).passcode, QStringLiteral("111222"));
        QCOMPARE(std::get<RemoteTarget>(atAddress).device.name, QStringLiteral("Office"));
        QCOMPARE(std::get<RemoteTarget>(atAddress).key(), QStringLiteral("127.0.0.1:5911"));
    }

    // The errors are texts of both tables.
    void errorsInBothLanguages()
    {
        // Each key used for a launch error must exist in both the Vietnamese and English tables.
        for (const char* key : {"cli.usage", "cli.error.option", "cli.error.target", "cli.error.ipv4", "cli.error.scope",
                                "cli.error.instance", "remote.err.id", "remote.err.badID", "remote.err.code"}) {
            const QString name = QString::fromLatin1(key);
            QVERIFY2(L10n::table(L10n::Lang::vi).contains(name), key);
            QVERIFY2(L10n::table(L10n::Lang::en).contains(name), key);
        }
        DeviceBook book;
        // A target with a blank inside fails resolution, so the error is the bare translated text
        // and no usage follows.
        const auto launch = resolveLaunch({{QStringLiteral("--open"), QStringLiteral("x y")}, QString()}, book,
                                          L10n::shared());
        QCOMPARE(std::get<LaunchError>(launch).text, L10n::shared().t(QStringLiteral("cli.error.target")));
        QVERIFY(!std::get<LaunchError>(launch).usage);
        // An unknown option is an option error: usage follows, and the text ends with the
        // offending argument after a colon.
        const auto wrong = resolveLaunch({{QStringLiteral("--bogus")}, QString()}, book, L10n::shared());
        QVERIFY(std::get<LaunchError>(wrong).usage);
        QVERIFY(std::get<LaunchError>(wrong).text.endsWith(QStringLiteral(": --bogus")));
    }

    // A launch handed over the socket whose target hides a NUL is refused as any target that names
    // no machine, in the user's language.
    void handedOverTargetWithANul()
    {
        const std::optional<LaunchRequest> request =
            LaunchRequest::fromMessage(QByteArray(R"({"arguments":["--open","3\u0000 *"],"passcode":"123456"})"));
        QVERIFY(request);
        QCOMPARE(request->arguments.value(1), QString::fromUtf8("3\0 *", 4));
        DeviceBook book;
        const auto launch = resolveLaunch(*request, book, L10n::shared());
        QCOMPARE(std::get<LaunchError>(launch).text, L10n::shared().t(QStringLiteral("cli.error.target")));
    }

    void messages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("readable");
        QTest::newRow("round trip") << LaunchRequest{{"--open", "127.0.0.1"}, "123456"}.toMessage() << true;
        QTest::newRow("not JSON") << QByteArray("--open 127.0.0.1") << false;
        QTest::newRow("an array") << QByteArray("[]") << false;
        QTest::newRow("arguments not texts") << QByteArray(R"({"arguments":[1],"passcode":""})") << false;
        QTest::newRow("no passcode") << QByteArray(R"({"arguments":[]})") << false;
    }

    void messages()
    {
        QFETCH(QByteArray, message);
        const std::optional<LaunchRequest> request = LaunchRequest::fromMessage(message);
        QTEST(request.has_value(), "readable");
        if (request) {
            QCOMPARE(request->arguments, (QStringList{"--open", "127.0.0.1"}));
            QCOMPARE(request->passcode, QStringLiteral("123456"));
            // A decoded message must have been one line, matching the one-line handover over the
            // socket.
            QVERIFY(!message.contains('\n'));
        }
    }

    // The first claim holds the folder; a later one, from another thread here, hands its message
    // over and the first hears it.
    void laterLaunchHandsOver()
    {
        QTemporaryDir folder;
        SingleInstance first(folder.path());
        QCOMPARE(first.claim("unused"), SingleInstance::Claim::first);
        // The spy is attached before the second claim, so a message delivered during the wait is
        // counted.
        QSignalSpy received(&first, &SingleInstance::messageReceived);
        QCOMPARE(claimFromAnotherThread(folder.path(), "{\"hello\":1}"), SingleInstance::Claim::forwarded);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("{\"hello\":1}"));
    }

    // A lock left by a program that is gone, and its socket, are taken over.
    void staleLockIsTakenOver()
    {
        QTemporaryDir folder;
        QFile lock(folder.filePath(QStringLiteral("ryn.lock")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The test writes a process number, the application name and the host name, one per line;
        // the dead process number makes the lock stale.
        lock.write(QByteArray::number(deadProcess()) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n'
                   + QSysInfo::machineHostName().toUtf8() + '\n');
        lock.close();
        // An ordinary empty file takes the socket's name; after the claim a file by that name must
        // exist.
        QFile socket(folder.filePath(QStringLiteral("ryn.socket")));
        QVERIFY(socket.open(QIODevice::WriteOnly));
        socket.close();

        SingleInstance instance(folder.path());
        QCOMPARE(instance.claim("unused"), SingleInstance::Claim::first);
        QVERIFY(QFileInfo(folder.filePath(QStringLiteral("ryn.socket"))).exists());
    }

    // A program that holds the lock but never answers is given up on.
    void silentHolder()
    {
        QTemporaryDir folder;
        SingleInstance holder(folder.path());
        // With answer false, claimFromAnotherThread joins at once, so the holder never accepts and
        // the 300 ms limit in Times decides the outcome.
        QCOMPARE(holder.claim("unused"), SingleInstance::Claim::first);
        // The holder's thread is busy, as a hung program's would be.
        QCOMPARE(claimFromAnotherThread(folder.path(), "x", {std::chrono::milliseconds(300)}, false),
                 SingleInstance::Claim::unanswered);
    }

    // One line, within the size limit, or nothing.
    void oversizedMessage()
    {
        QTemporaryDir folder;
        SingleInstance first(folder.path());
        QCOMPARE(first.claim("unused"), SingleInstance::Claim::first);
        QSignalSpy received(&first, &SingleInstance::messageReceived);
        // Ten bytes past maxMessage, sent with a one-second limit, must be refused without any
        // message reaching the first instance.
        QCOMPARE(claimFromAnotherThread(folder.path(), QByteArray(SingleInstance::maxMessage + 10, 'x'),
                                        {std::chrono::milliseconds(1000)}),
                 SingleInstance::Claim::unanswered);
        QCOMPARE(received.count(), 0);
    }
};

// Runs the tests without a GUI application object; the moc include below supplies the Q_OBJECT
// code for this source's class.
QTEST_GUILESS_MAIN(LaunchTest)
#include "launch_test.moc"
