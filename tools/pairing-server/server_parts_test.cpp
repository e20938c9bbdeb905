#include "tools/pairing-server/machine_ids.h"
#include "tools/pairing-server/rate_limiter.h"
#include "tools/pairing-server/server_options.h"
#include "tools/pairing-server/viewer_page.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn::pairing_server;
using namespace std::chrono_literals;

namespace {

// The reply of the page to "METHOD /target", over plain HTTP unless `secure`.
QByteArray replyTo(const ViewerPage& page, const QByteArray& requestLine, bool secure = false)
{
    const qsizetype space = requestLine.indexOf(' ');
    return page.reply(requestLine.first(space), requestLine.mid(space + 1), secure);
}

QByteArray pageFile(const QString& name)
{
    QFile file(ServerOptions::defaultPageFolder() + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page of the source tree; the test fails when it cannot be read whole.
ViewerPage sourcePage()
{
    auto loaded = ViewerPage::load(ServerOptions::defaultPageFolder());
    if (const auto* missing = std::get_if<QStringList>(&loaded))
        qFatal("the viewer page lacks %s (scripts/setup runs npm ci)", qPrintable(missing->join(u' ')));
    return std::get<ViewerPage>(std::move(loaded));
}

} // namespace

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
                                                "--relay-kbps", "800", "--punch-delay-ms", "250", "--page", "/srv/page"});
        QVERIFY(std::holds_alternative<ServerOptions>(parsed));
        const ServerOptions& options = std::get<ServerOptions>(parsed);
        QCOMPARE(options.publicHost, QStringLiteral("pair.example.net"));
        QCOMPARE(options.probePort, quint16(0));
        QCOMPARE(options.dataFile, QStringLiteral("/var/lib/x.json"));
        QCOMPARE(options.logFile, QStringLiteral("/tmp/l"));
        QCOMPARE(options.relayKbps, 800);
        QCOMPARE(options.punchDelay, 250ms);
        QCOMPARE(options.pageFolder, QStringLiteral("/srv/page"));
        const auto defaults = parseServerOptions({"ryn-pairing-server"});
        QCOMPARE(std::get<ServerOptions>(defaults).pageFolder, ServerOptions::defaultPageFolder());
        QCOMPARE(ServerOptions().probePort, quint16(5922));
        QCOMPARE(ServerOptions().punchDelay, 800ms);
    }

    void viewerPage_data()
    {
        QTest::addColumn<QByteArray>("requestLine");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("file"); // what the reply carries; empty for nothing
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("a share link") << QByteArray("GET /?id=123456789") << QByteArray("200 OK")
                                      << QStringLiteral("index.html") << QByteArray("text/html; charset=utf-8");
        QTest::newRow("with a fragment") << QByteArray("GET /#top") << QByteArray("200 OK") << QStringLiteral("index.html")
                                         << QByteArray("text/html; charset=utf-8");
        QTest::newRow("the style") << QByteArray("GET /style.css") << QByteArray("200 OK") << QStringLiteral("style.css")
                                   << QByteArray("text/css; charset=utf-8");
        QTest::newRow("a module") << QByteArray("GET /modules/viewer.js?v=2") << QByteArray("200 OK")
                                  << QStringLiteral("modules/viewer.js") << QByteArray("text/javascript; charset=utf-8");
        QTest::newRow("a cipher module") << QByteArray("GET /node_modules/@noble/ciphers/chacha.js") << QByteArray("200 OK")
                                         << QStringLiteral("node_modules/@noble/ciphers/chacha.js")
                                         << QByteArray("text/javascript; charset=utf-8");
        const QByteArray notFound("404 Not Found");
        QTest::newRow("a folder") << QByteArray("GET /modules/") << notFound << QString() << QByteArray();
        QTest::newRow("up and out") << QByteArray("GET /../CMakeLists.txt") << notFound << QString() << QByteArray();
        QTest::newRow("up, encoded") << QByteArray("GET /modules/%2e%2e/style.css") << notFound << QString() << QByteArray();
        QTest::newRow("a file beside the page") << QByteArray("GET /package.json") << notFound << QString() << QByteArray();
        QTest::newRow("a test page") << QByteArray("GET /testing/checks.html") << notFound << QString() << QByteArray();
        QTest::newRow("another cipher") << QByteArray("GET /node_modules/@noble/ciphers/aes.js") << notFound << QString()
                                        << QByteArray();
        QTest::newRow("the WebSocket path") << QByteArray("GET /ws") << notFound << QString() << QByteArray();
        const QByteArray notAllowed("405 Method Not Allowed");
        QTest::newRow("a POST") << QByteArray("POST /") << notAllowed << QString() << QByteArray();
        QTest::newRow("a HEAD") << QByteArray("HEAD /") << notAllowed << QString() << QByteArray();
        QTest::newRow("a PUT of a module") << QByteArray("PUT /modules/viewer.js") << notAllowed << QString()
                                           << QByteArray();
    }

    void viewerPage()
    {
        QFETCH(QByteArray, requestLine);
        QFETCH(QByteArray, status);
        QFETCH(QString, file);
        QFETCH(QByteArray, type);
        const QByteArray reply = replyTo(sourcePage(), requestLine);
        QVERIFY2(reply.startsWith("HTTP/1.1 " + status + "\r\n"), reply.left(80).constData());
        const qsizetype bodyAt = reply.indexOf("\r\n\r\n") + 4;
        const QByteArray fields = reply.first(bodyAt);
        QVERIFY(fields.contains("\r\nConnection: close\r\n"));
        if (file.isEmpty()) {
            QCOMPARE(reply.size(), bodyAt);
            return;
        }
        QVERIFY(fields.contains("\r\nContent-Type: " + type + "\r\n"));
        QVERIFY(fields.contains("\r\nX-Content-Type-Options: nosniff\r\n"));
        const QByteArray bytes = pageFile(file);
        QVERIFY(!bytes.isEmpty());
        QVERIFY(fields.contains("\r\nContent-Length: " + QByteArray::number(bytes.size()) + "\r\n"));
        QCOMPARE(reply.mid(bodyAt), bytes);
    }

    // A module added to the page's folder is served too, or this tells which.
    void everyModuleOfThePageIsServed()
    {
        const ViewerPage page = sourcePage();
        const QStringList modules = QDir(ServerOptions::defaultPageFolder() + QStringLiteral("/modules"))
                                        .entryList({QStringLiteral("*.js")}, QDir::Files);
        QVERIFY(!modules.isEmpty());
        for (const QString& module : modules) {
            QVERIFY2(replyTo(page, "GET /modules/" + module.toUtf8()).startsWith("HTTP/1.1 200 OK\r\n"),
                     qPrintable(module));
        }
    }

    void aPageWithFilesMissingIsNotLoaded()
    {
        QTemporaryDir folder;
        QFile index(folder.filePath(QStringLiteral("index.html")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("<!doctype html>");
        index.close();
        const auto loaded = ViewerPage::load(folder.path());
        const auto* missing = std::get_if<QStringList>(&loaded);
        QVERIFY(missing);
        QVERIFY(missing->contains(QStringLiteral("style.css")));
        QVERIFY(missing->contains(QStringLiteral("node_modules/@noble/ciphers/chacha.js")));
        QVERIFY(!missing->contains(QStringLiteral("index.html")));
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
