#include "tools/pairing-server/machine_ids.h"
#include "tools/pairing-server/rate_limiter.h"
#include "tools/pairing-server/server_options.h"

#include <QTest>

using namespace ryn::pairing_server;
using namespace std::chrono_literals;

class ServerPartsTest : public QObject {
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error"); // a part of the message; empty when the line is accepted
        QTest::addColumn<QStringList>("listeners");
        QTest::newRow("nothing: this machine's default") << QStringList{} << "" << QStringList{"127.0.0.1:8765"};
        QTest::newRow("loopback") << QStringList{"--listen", "127.0.0.1:9000", "--listen", "[::1]:9000"} << ""
                                  << QStringList{"127.0.0.1:9000", "[::1]:9000"};
        QTest::newRow("another loopback address") << QStringList{"--listen=127.0.0.2:0"} << ""
                                                  << QStringList{"127.0.0.2:0"};
        QTest::newRow("plain on every address") << QStringList{"--listen", "0.0.0.0:8765"} << "loopback addresses only"
                                                << QStringList{};
        QTest::newRow("plain on a network address") << QStringList{"--listen", "192.168.1.5:8765"}
                                                    << "loopback addresses only" << QStringList{};
        QTest::newRow("a name") << QStringList{"--listen", "localhost:8765"} << "expected an IP address"
                                << QStringList{};
        QTest::newRow("IPv6 without brackets") << QStringList{"--listen", "::1:8765"} << "expected an IP address"
                                               << QStringList{};
        QTest::newRow("a port too large") << QStringList{"--listen", "127.0.0.1:65536"} << "expected an IP address"
                                          << QStringList{};
        QTest::newRow("TLS without files") << QStringList{"--listen-tls", "0.0.0.0:443"} << "needs --cert and --key"
                                           << QStringList{};
        QTest::newRow("files without TLS") << QStringList{"--cert", "a.pem", "--key", "b.pem"} << "go with --listen-tls"
                                           << QStringList{};
        QTest::newRow("TLS anywhere") << QStringList{"--listen-tls", "0.0.0.0:443", "--cert", "a", "--key", "b"} << ""
                                      << QStringList{"0.0.0.0:443"};
        QTest::newRow("a bad probe port") << QStringList{"--probe-port", "70000"} << "--probe-port" << QStringList{};
        QTest::newRow("a negative ceiling") << QStringList{"--relay-kbps", "-1"} << "--relay-kbps" << QStringList{};
        QTest::newRow("an unknown option") << QStringList{"--fast"} << "fast" << QStringList{};
        QTest::newRow("a stray argument") << QStringList{"extra"} << "extra" << QStringList{};
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(QStringList, listeners);
        const auto parsed = parseServerOptions(QStringList{"ryn-pairing-server"} + arguments);
        if (!error.isEmpty()) {
            const auto* refused = std::get_if<QString>(&parsed);
            QVERIFY(refused);
            QVERIFY2(refused->contains(error), qPrintable(*refused));
            return;
        }
        if (const auto* refused = std::get_if<QString>(&parsed))
            QFAIL(qPrintable(*refused));
        const ServerOptions& options = std::get<ServerOptions>(parsed);
        QStringList seen;
        for (const ListenAddress& address : options.plain + options.tls)
            seen << address.text();
        QCOMPARE(seen, listeners);
    }

    void everyOptionIsRead()
    {
        const auto parsed = parseServerOptions({"ryn-pairing-server", "--public-host", "pair.example.net",
                                                "--probe-port", "0", "--data", "/var/lib/x.json", "--log", "/tmp/l",
                                                "--relay-kbps", "800", "--punch-delay-ms", "250"});
        QVERIFY(std::holds_alternative<ServerOptions>(parsed));
        const ServerOptions& options = std::get<ServerOptions>(parsed);
        QCOMPARE(options.publicHost, QStringLiteral("pair.example.net"));
        QCOMPARE(options.probePort, quint16(0));
        QCOMPARE(options.dataFile, QStringLiteral("/var/lib/x.json"));
        QCOMPARE(options.logFile, QStringLiteral("/tmp/l"));
        QCOMPARE(options.relayKbps, 800);
        QCOMPARE(options.punchDelay, 250ms);
        QCOMPARE(ServerOptions().probePort, quint16(5922));
        QCOMPARE(ServerOptions().punchDelay, 800ms);
    }

    void rateLimiterRefillsAndBoundsItsTable()
    {
        RateLimiter limiter(2, 1000ms, 2);
        const Clock::time_point start{};
        QVERIFY(limiter.allow("a", start));
        QVERIFY(limiter.allow("a", start));
        QVERIFY(!limiter.allow("a", start + 999ms));
        QVERIFY(limiter.allow("a", start + 1500ms));
        QVERIFY(limiter.allow("b", start + 1500ms));
        // The table is full of addresses that used their tokens: a newcomer waits until one has
        // filled up again and can be forgotten.
        QVERIFY(!limiter.allow("c", start + 1600ms));
        QVERIFY(limiter.allow("c", start + 4000ms));
        QCOMPARE(limiter.tracked(), 1);
    }

    void machineIDs()
    {
        for (int i = 0; i < 50; ++i) {
            const QString id = randomMachineID();
            QVERIFY2(isMachineID(id), qPrintable(id));
        }
        QVERIFY(isMachineID(QStringLiteral("123456782")));
        QVERIFY(!isMachineID(QStringLiteral("123456789")));
        QVERIFY(!isMachineID(QStringLiteral("123 456 782")));
        QVERIFY(isNineDigits(QStringLiteral("123456789")));
        QVERIFY(!isNineDigits(QStringLiteral("12345678٩")));
    }
};

QTEST_GUILESS_MAIN(ServerPartsTest)
#include "server_parts_test.moc"
