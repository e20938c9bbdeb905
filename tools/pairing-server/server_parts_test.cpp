/*
 * Unit tests for the pairing server's parts, run as one Qt Test class: the command-line parser and
 * its defaults, the viewer page's file serving and security headers, PROXY-protocol and
 * X-Forwarded-For parsing, the rate limiter, the caller-candidate filter and machine IDs. Most
 * checks are data-driven: each `_data` slot fills a table of rows and its twin fetches one row at
 * a time. The viewer-page tests read the real page folder of the source tree, so they fail if its
 * files are missing, and several expectations are computed from those files instead of being
 * fixed.
 */
#include "platform/crypto/hash.h"
#include "tools/pairing-server/caller_candidates.h"
#include "tools/pairing-server/forwarded_client.h"
#include "tools/pairing-server/machine_ids.h"
#include "tools/pairing-server/proxy_header.h"
#include "tools/pairing-server/rate_limiter.h"
#include "tools/pairing-server/server_options.h"
#include "tools/pairing-server/viewer_page.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn;
using namespace ryn::pairing_server;
using namespace std::chrono_literals;
using ProxyOutcome = ProxyHeader::Result::Outcome;

// Registers the enum with Qt's meta-type system so it can be a column type in the data-driven
// proxy tests.
Q_DECLARE_METATYPE(ProxyHeader::Result::Outcome)

namespace {

// The reply of the page to "METHOD /target", over plain HTTP unless `secure`.
QByteArray replyTo(const ViewerPage& page, const QByteArray& requestLine, bool secure = false)
{
    // Splits at the first space only: "GET /?id=1" gives method "GET" and target "/?id=1".
    const qsizetype space = requestLine.indexOf(' ');
    return page.reply(requestLine.first(space), requestLine.mid(space + 1), secure);
}

// Reads a file of the page folder from disk, giving an empty array when it cannot be opened;
// callers treat empty as a failure.
QByteArray pageFile(const QString& name)
{
    QFile file(ServerOptions::defaultPageFolder() + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page of the source tree; the test fails when it cannot be read whole.
ViewerPage sourcePage()
{
    // The load yields either a ViewerPage or the list of files it could not find.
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
        // Matched as a substring, so a row names only the telling part of the parser's message.
        QTest::addColumn<QString>("error"); // a part of the message; empty when the line is accepted
        QTest::addColumn<QStringList>("listeners");
        // With no arguments the parser supplies one plain listener on IPv4 loopback.
        QTest::newRow("nothing: this machine's default") << QStringList{} << "" << QStringList{"127.0.0.1:8765"};
        QTest::newRow("loopback") << QStringList{"--listen", "127.0.0.1:9000", "--listen", "[::1]:9000"} << ""
                                  << QStringList{"127.0.0.1:9000", "[::1]:9000"};
        QTest::newRow("another loopback address") << QStringList{"--listen=127.0.0.2:0"} << ""
                                                  << QStringList{"127.0.0.2:0"};
        // Plain listeners are refused on any non-loopback address, including the wildcard, while
        // TLS listeners may bind anywhere, as the "TLS anywhere" row shows.
        QTest::newRow("plain on every address") << QStringList{"--listen", "0.0.0.0:8765"} << "loopback addresses only"
                                                << QStringList{};
        QTest::newRow("plain on a network address") << QStringList{"--listen", "192.168.1.5:8765"}
                                                    << "loopback addresses only" << QStringList{};
        QTest::newRow("a name") << QStringList{"--listen", "localhost:8765"} << "expected an IP address"
                                << QStringList{};
        // Without brackets an IPv6 address cannot be told apart from its port, so the parser
        // rejects it as no address at all.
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
        QTest::newRow("no binding store") << QStringList{"--data", ""} << "bindings are always kept" << QStringList{};
        QTest::newRow("bindings forgotten at once") << QStringList{"--forget-after-days", "0"} << "--forget-after-days"
                                                    << QStringList{};
        QTest::newRow("an unknown option") << QStringList{"--fast"} << "fast" << QStringList{};
        QTest::newRow("a stray argument") << QStringList{"extra"} << "extra" << QStringList{};
        QTest::newRow("a proxy by name") << QStringList{"--trusted-proxy", "proxy.local"} << "--trusted-proxy"
                                         << QStringList{};
        // Leading zeros are refused outright rather than read as decimal or octal.
        QTest::newRow("a proxy in octal") << QStringList{"--trusted-proxy", "010.0.0.1"} << "--trusted-proxy"
                                          << QStringList{};
        QTest::newRow("a listen address in octal") << QStringList{"--listen", "0177.0.0.1:8765"}
                                                   << "expected an IP address" << QStringList{};
        QTest::newRow("no threads") << QStringList{"--threads", "0"} << "--threads" << QStringList{};
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(QStringList, listeners);
        // The program name goes first, as in argv; the "nothing" row shows that it is not read as
        // an option.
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
        // Plain listeners come before TLS ones, so each row lists its expected listeners in that
        // order.
        for (const ListenAddress& address : options.plain + options.tls)
            seen << address.text();
        QCOMPARE(seen, listeners);
    }

    void everyOptionIsRead()
    {
        // Passes every option at once, repeating --trusted-proxy, to check that each reaches its
        // field and that repeats accumulate in order.
        const auto parsed = parseServerOptions({"ryn-pairing-server", "--public-host", "pair.example.net",
                                                "--probe-port", "0", "--data", "/var/lib/x.json", "--log", "/tmp/l",
                                                "--relay-kbps", "800", "--punch-delay-ms", "250", "--page", "/srv/page",
                                                "--trusted-proxy", "10.0.0.1", "--trusted-proxy", "::1", "--threads", "3",
                                                "--forget-after-days", "30"});
        QVERIFY(std::holds_alternative<ServerOptions>(parsed));
        const ServerOptions& options = std::get<ServerOptions>(parsed);
        QCOMPARE(options.publicHost, QStringLiteral("pair.example.net"));
        QCOMPARE(options.probePort, quint16(0));
        QCOMPARE(options.dataFile, QStringLiteral("/var/lib/x.json"));
        QCOMPARE(options.logFile, QStringLiteral("/tmp/l"));
        QCOMPARE(options.relayKbps, 800);
        QCOMPARE(options.punchDelay, 250ms);
        QCOMPARE(options.pageFolder, QStringLiteral("/srv/page"));
        // The text "::1" parses to the same QHostAddress as the IPv6 loopback constant.
        QCOMPARE(options.trustedProxies, (QList{QHostAddress(QStringLiteral("10.0.0.1")), QHostAddress(QHostAddress::LocalHostIPv6)}));
        QCOMPARE(options.ioThreads, 3);
        QCOMPARE(options.times.bindingUnused, std::chrono::days(30));
        // Parsing fills defaults that a default-constructed ServerOptions lacks, such as the page
        // folder and a 180-day binding lifetime; the fields checked on ServerOptions() come from
        // its own initializers.
        const auto defaults = parseServerOptions({"ryn-pairing-server"});
        QCOMPARE(std::get<ServerOptions>(defaults).pageFolder, ServerOptions::defaultPageFolder());
        QCOMPARE(std::get<ServerOptions>(defaults).times.bindingUnused, std::chrono::days(180));
        QCOMPARE(ServerOptions().probePort, quint16(5922));
        QCOMPARE(ServerOptions().punchDelay, 800ms);
    }

    void viewerPage_data()
    {
        QTest::addColumn<QByteArray>("requestLine");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("file"); // what the reply carries; empty for nothing
        QTest::addColumn<QByteArray>("type");
        // The query string does not change which file is served: a share link still gets
        // index.html.
        QTest::newRow("a share link") << QByteArray("GET /?id=123456789") << QByteArray("200 OK")
                                      << QStringLiteral("index.html") << QByteArray("text/html; charset=utf-8");
        QTest::newRow("with a fragment") << QByteArray("GET /#top") << QByteArray("200 OK") << QStringLiteral("index.html")
                                         << QByteArray("text/html; charset=utf-8");
        QTest::newRow("the style") << QByteArray("GET /style.css") << QByteArray("200 OK") << QStringLiteral("style.css")
                                   << QByteArray("text/css; charset=utf-8");
        // A query is stripped before the path is looked up, so "?v=2" still maps to
        // modules/viewer.js.
        QTest::newRow("a module") << QByteArray("GET /modules/viewer.js?v=2") << QByteArray("200 OK")
                                  << QStringLiteral("modules/viewer.js") << QByteArray("text/javascript; charset=utf-8");
        // Only chacha.js is served from the cipher package; aes.js in the same folder gives 404
        // below.
        QTest::newRow("a cipher module") << QByteArray("GET /node_modules/@noble/ciphers/chacha.js") << QByteArray("200 OK")
                                         << QStringLiteral("node_modules/@noble/ciphers/chacha.js")
                                         << QByteArray("text/javascript; charset=utf-8");
        const QByteArray notFound("404 Not Found");
        // A path ending in a slash names a folder, and folders are not served.
        QTest::newRow("a folder") << QByteArray("GET /modules/") << notFound << QString() << QByteArray();
        QTest::newRow("up and out") << QByteArray("GET /../CMakeLists.txt") << notFound << QString() << QByteArray();
        // Percent-encoded dot segments are refused like plain ones, so decoding cannot climb out
        // of the page folder.
        QTest::newRow("up, encoded") << QByteArray("GET /modules/%2e%2e/style.css") << notFound << QString() << QByteArray();
        QTest::newRow("a file beside the page") << QByteArray("GET /package.json") << notFound << QString() << QByteArray();
        QTest::newRow("a test page") << QByteArray("GET /testing/checks.html") << notFound << QString() << QByteArray();
        QTest::newRow("another cipher") << QByteArray("GET /node_modules/@noble/ciphers/aes.js") << notFound << QString()
                                        << QByteArray();
        QTest::newRow("the WebSocket path") << QByteArray("GET /ws") << notFound << QString() << QByteArray();
        const QByteArray notAllowed("405 Method Not Allowed");
        // Only GET is allowed; HEAD is refused too, not answered with headers alone.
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
        // The reply's header block ends at the first blank line; bodyAt is the offset just past
        // it, where the body starts.
        const qsizetype bodyAt = reply.indexOf("\r\n\r\n") + 4;
        const QByteArray fields = reply.first(bodyAt);
        QVERIFY(fields.contains("\r\nConnection: close\r\n"));
        if (file.isEmpty()) {
            // Refusals carry no body, so the reply ends exactly at the blank line.
            QCOMPARE(reply.size(), bodyAt);
            return;
        }
        QVERIFY(fields.contains("\r\nContent-Type: " + type + "\r\n"));
        QVERIFY(fields.contains("\r\nX-Content-Type-Options: nosniff\r\n"));
        const QByteArray bytes = pageFile(file);
        QVERIFY(!bytes.isEmpty());
        // Content-Length and body are compared with the file as it is on disk now, so editing a
        // page file needs no change here.
        QVERIFY(fields.contains("\r\nContent-Length: " + QByteArray::number(bytes.size()) + "\r\n"));
        QCOMPARE(reply.mid(bodyAt), bytes);
    }

    // A module added to the page's folder is served too, or this tells which.
    void everyModuleOfThePageIsServed()
    {
        const ViewerPage page = sourcePage();
        const QStringList modules = QDir(ServerOptions::defaultPageFolder() + QStringLiteral("/modules"))
                                        .entryList({QStringLiteral("*.js")}, QDir::Files);
        // Guards against an empty or moved folder, which would let the loop below pass without
        // checking anything.
        QVERIFY(!modules.isEmpty());
        for (const QString& module : modules) {
            QVERIFY2(replyTo(page, "GET /modules/" + module.toUtf8()).startsWith("HTTP/1.1 200 OK\r\n"),
                     qPrintable(module));
        }
    }

    // Every reply, the page's and the refusals, says what the page may load, run, connect to and be
    // framed by; over TLS it also asks browsers to stay on TLS.
    void pageSecurityHeaders_data()
    {
        QTest::addColumn<QByteArray>("requestLine");
        QTest::addColumn<bool>("secure");
        QTest::newRow("the page") << QByteArray("GET /?id=123456789") << false;
        QTest::newRow("the page over TLS") << QByteArray("GET /") << true;
        QTest::newRow("a module over TLS") << QByteArray("GET /modules/viewer.js") << true;
        QTest::newRow("not found") << QByteArray("GET /nothing") << false;
        QTest::newRow("not allowed, over TLS") << QByteArray("POST /") << true;
    }

    void pageSecurityHeaders()
    {
        QFETCH(QByteArray, requestLine);
        QFETCH(bool, secure);
        const QByteArray reply = replyTo(sourcePage(), requestLine, secure);
        // Keeps the CRLF of the last header (+2), so every header, the last included, can be
        // matched with its trailing "\r\n".
        const QByteArray fields = reply.first(reply.indexOf("\r\n\r\n") + 2);
        // The page's one inline script, its import map, runs by its hash.
        static const QRegularExpression importMap(QStringLiteral("<script type=\"importmap\">(.*?)</script>"));
        // The hash is taken from the current index.html, so editing the import map changes the
        // expected policy with it.
        const auto map = importMap.match(QString::fromUtf8(pageFile(QStringLiteral("index.html"))));
        QVERIFY(map.hasMatch());
        // A CSP hash source is the base64 of the SHA-256 of the script's exact text between its
        // tags.
        const QByteArray hash = crypto::sha256(map.captured(1).toUtf8()).toBase64();
        QVERIFY2(fields.contains("\r\nContent-Security-Policy: default-src 'self'; script-src 'self' 'sha256-" + hash
                                 + "'; connect-src 'self'; img-src 'self' data:; base-uri 'none'; frame-ancestors 'none'\r\n"),
                 fields.constData());
        // Strict-Transport-Security appears exactly when the reply goes over TLS, and never over
        // plain HTTP.
        QCOMPARE(fields.contains("\r\nStrict-Transport-Security: max-age=31536000\r\n"), secure);
    }

    void aPageWithFilesMissingIsNotLoaded()
    {
        // A folder holding only a stub index.html: load must refuse it and name each missing file
        // but not the one present.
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

    void proxyHeaders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ProxyOutcome>("outcome");
        // How many bytes the header took, so the caller can skip them; 0 whenever nothing was
        // read.
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("client"); // "address port"; empty for none
        const QByteArray line("PROXY TCP4 203.0.113.5 192.0.2.1 40000 443\r\n");
        // Binary (version 2) headers built byte by byte; the rows below give the client each
        // should yield.
        const QByteArray binaryV4 = QByteArray("\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x0C", 16)
            + QByteArray("\xCB\x00\x71\x05\xC0\x00\x02\x01\x9C\x40\x01\xBB", 12);
        QByteArray binaryV6 = QByteArray("\r\n\r\n\0\r\nQUIT\n\x21\x21\x00\x24", 16) + QByteArray(36, '\0');
        // The address block starts zeroed, and only the bytes set here differ from zero.
        binaryV6[16] = char(0x20), binaryV6[17] = char(0x01), binaryV6[18] = char(0x0d), binaryV6[19] = char(0xb8);
        binaryV6[31] = char(0x07), binaryV6[48] = char(0x9C), binaryV6[49] = char(0x40);
        const QByteArray request("GET /ws HTTP/1.1\r\n");
        // The length covers the PROXY line alone; the request after it is left for the caller.
        QTest::newRow("a line, then the request") << line + request << ProxyOutcome::read << int(line.size())
                                                  << "203.0.113.5 40000";
        QTest::newRow("an IPv6 line") << QByteArray("PROXY TCP6 2001:db8::7 2001:db8::1 40000 443\r\n")
                                      << ProxyOutcome::read << 46 << "2001:db8::7 40000";
        // UNKNOWN is a complete header that names no client, so it is read with an empty client.
        QTest::newRow("the proxy's own line") << QByteArray("PROXY UNKNOWN\r\n") << ProxyOutcome::read << 15 << "";
        // A prefix of a possible header asks for more bytes rather than failing.
        QTest::newRow("half a line") << line.first(20) << ProxyOutcome::more << 0 << "";
        QTest::newRow("the first bytes of one") << QByteArray("PRO") << ProxyOutcome::more << 0 << "";
        QTest::newRow("a line naming no address")
            << QByteArray("PROXY TCP4 somewhere 192.0.2.1 40000 443\r\n") << ProxyOutcome::broken << 0 << "";
        QTest::newRow("a line with a port too large")
            << QByteArray("PROXY TCP4 203.0.113.5 192.0.2.1 70000 443\r\n") << ProxyOutcome::broken << 0 << "";
        // The explicit length keeps the embedded NUL, so the parser cannot stop early at it and
        // accept the address before it.
        QTest::newRow("an address cut by a NUL")
            << QByteArray("PROXY TCP4 203.0.113.5\0x 192.0.2.1 40000 443\r\n", 46) << ProxyOutcome::broken << 0 << "";
        QTest::newRow("an address cut by a NUL, the proxy's side")
            << QByteArray("PROXY TCP4 203.0.113.5 192.0.2.1\0 40000 443\r\n", 45) << ProxyOutcome::broken << 0 << "";
        QTest::newRow("an IPv6 address on a TCP4 line")
            << QByteArray("PROXY TCP4 2001:db8::7 192.0.2.1 40000 443\r\n") << ProxyOutcome::broken << 0 << "";
        // Two hundred bytes with no CRLF count as broken rather than "more", so an endless line is
        // not waited on.
        QTest::newRow("a line that never ends") << QByteArray("PROXY ") + QByteArray(200, 'x') << ProxyOutcome::broken << 0
                                                << "";
        // The length is the whole binary header; the request appended after it is not counted.
        QTest::newRow("binary, IPv4") << binaryV4 + request << ProxyOutcome::read << 28 << "203.0.113.5 40000";
        QTest::newRow("binary, IPv6") << binaryV6 << ProxyOutcome::read << 52 << "2001:db8::7 40000";
        QTest::newRow("binary, the proxy's own") << QByteArray("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16)
                                                 << ProxyOutcome::read << 16 << "";
        QTest::newRow("binary, cut short") << binaryV4.first(20) << ProxyOutcome::more << 0 << "";
        // A binary header of another version is broken, not "none", since the signature did match.
        QTest::newRow("binary, another version") << QByteArray("\r\n\r\n\0\r\nQUIT\n\x11\x11\x00\x0C", 16)
                                                 << ProxyOutcome::broken << 0 << "";
        // Bytes that do not start like either header form yield "none", so the connection is read
        // as a plain request or TLS.
        QTest::newRow("a request") << request << ProxyOutcome::none << 0 << "";
        QTest::newRow("a TLS hello") << QByteArray("\x16\x03\x01\x02\x00", 5) << ProxyOutcome::none << 0 << "";
    }

    void proxyHeaders()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(ProxyOutcome, outcome);
        QFETCH(int, length);
        QFETCH(QString, client);
        const ProxyHeader::Result result = ProxyHeader::parse(bytes);
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.length, qsizetype(length));
        // Formats the client as "address port" so one string column covers the address, the port
        // and their absence.
        const QString named = result.client ? QStringLiteral("%1 %2").arg(result.client->address.toString()).arg(result.client->port)
                                            : QString();
        QCOMPARE(named, client);
    }

    // The client an entry of X-Forwarded-For names, with or without its port; empty for none.
    void forwardedClients_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("client");
        // Spaces around an entry are trimmed before parsing.
        QTest::newRow("an IPv4 address") << QByteArray(" 203.0.113.5 ") << "203.0.113.5";
        QTest::newRow("an IPv4 address and port") << QByteArray("203.0.113.5:4711") << "203.0.113.5";
        QTest::newRow("an IPv6 address") << QByteArray("2001:db8::7") << "2001:db8::7";
        QTest::newRow("a bracketed IPv6 address") << QByteArray("[2001:db8::7]") << "2001:db8::7";
        QTest::newRow("a bracketed IPv6 address and port") << QByteArray("[2001:db8::7]:4711") << "2001:db8::7";
        // An embedded IPv4 address is normalized: the result prints in plain IPv6 form.
        QTest::newRow("a NAT64 address and port") << QByteArray("[64:ff9b::203.0.113.5]:80") << "64:ff9b::cb00:7105";
        // An IPv4-mapped address keeps its mapped form rather than being turned into plain IPv4.
        QTest::newRow("an IPv4 address inside IPv6, and port") << QByteArray("[::ffff:203.0.113.5]:80")
                                                               << "::ffff:203.0.113.5";
        // Forms no proxy writes, which other readers take for some other address.
        QTest::newRow("octal numbers") << QByteArray("010.200.001.001") << "";
        QTest::newRow("three numbers") << QByteArray("10.200.257") << "";
        QTest::newRow("one number") << QByteArray("2200001") << "";
        QTest::newRow("a signed IPv6 group") << QByteArray("+01:db6::b") << "";
        QTest::newRow("an IPv6 scope") << QByteArray("2001:db8::7%eth0") << "";
        QTest::newRow("a port too large") << QByteArray("203.0.113.5:65536") << "";
        QTest::newRow("a port that is no number") << QByteArray("203.0.113.5:+80") << "";
        QTest::newRow("a colon and no port") << QByteArray("203.0.113.5:") << "";
        QTest::newRow("an IPv4 address in brackets") << QByteArray("[203.0.113.5]:80") << "";
        QTest::newRow("an unclosed bracket") << QByteArray("[2001:db8::7:80") << "";
        QTest::newRow("more after the brackets") << QByteArray("[2001:db8::7]x") << "";
        QTest::newRow("a name") << QByteArray("proxy.example:80") << "";
        // The explicit length keeps the NUL, so the address before it must not be accepted.
        QTest::newRow("an address cut by a NUL") << QByteArray("203.0.113.5\0:80", 15) << "";
        QTest::newRow("nothing") << QByteArray() << "";
    }
    void forwardedClients()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, client);
        const auto address = forwardedClient(entry);
        QCOMPARE(address ? address->toString() : QString(), client);
    }

    void rateLimiterRefillsAndBoundsItsTable()
    {
        // Trace: two calls at the start pass and a third at 999ms fails; by 1500ms "a" passes
        // again. "b" then takes the second table slot, so "c" is refused at 1600ms, but by 4000ms
        // idle entries are forgotten and only "c" is left.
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

    // Bindings are kept by default, in the XDG state folder.
    void theDefaultBindingStore_data()
    {
        QTest::addColumn<QByteArray>("stateHome");
        QTest::addColumn<QString>("file");
        QTest::newRow("XDG_STATE_HOME") << QByteArray("/srv/state") << "/srv/state/ryn-pairing-server/bindings.db";
        const QString underHome = QDir::homePath() + "/.local/state/ryn-pairing-server/bindings.db";
        QTest::newRow("unset") << QByteArray() << underHome;
        // A relative XDG_STATE_HOME is ignored, as the XDG base-directory rules require, and the
        // home-folder default applies.
        QTest::newRow("not absolute") << QByteArray("state") << underHome;
    }
    void theDefaultBindingStore()
    {
        QFETCH(QByteArray, stateHome);
        QFETCH(QString, file);
        // The old value is put back before the comparison, so a failing QCOMPARE, which returns at
        // once, cannot leave the variable changed for later tests.
        const QByteArray before = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", stateHome);
        const auto parsed = parseServerOptions({"ryn-pairing-server"});
        qputenv("XDG_STATE_HOME", before);
        QCOMPARE(std::get<ServerOptions>(parsed).dataFile, file);
        // Only parsing picks the default store; a default-constructed ServerOptions names no file.
        QVERIFY(ServerOptions().dataFile.isEmpty());
    }

    // What a call's candidates tell the host: the caller's own address, and private addresses
    // only of a caller behind the host's own address.
    void callerCandidates_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QStringList>("forwarded");
        // A spread of forms: the caller's own public address, another public one, IPv4 and IPv6
        // private ones, loopback, a host name and an address with no port.
        const QStringList mixed{"203.0.113.7:40001", "198.51.100.4:5000", "192.168.1.7:40001", "[fd00::7]:40001",
                                "127.0.0.1:40001", "pair.example.net:40001", "203.0.113.7"};
        // From another site only the caller's own address with a port passes; private, loopback,
        // foreign, named and portless entries are dropped.
        QTest::newRow("another site") << "203.0.113.7" << "198.51.100.9" << mixed << QStringList{"203.0.113.7:40001"};
        // When caller and host share one public address, private candidates pass as well, but
        // loopback and names still do not.
        QTest::newRow("behind the host's address")
            << "203.0.113.7" << "203.0.113.7" << mixed
            << QStringList{"203.0.113.7:40001", "192.168.1.7:40001", "[fd00::7]:40001"};
        // For IPv6 a candidate in the caller's own /64 counts as the caller; another /64 of the
        // same site and a unique-local address do not.
        QTest::newRow("an IPv6 caller's own /64")
            << "2001:db8:1:2::5" << "2001:db8:9::1"
            << QStringList{"[2001:db8:1:2:aaaa::9]:40001", "[2001:db8:1:3::9]:40001", "[fd00::7]:40001"}
            << QStringList{"[2001:db8:1:2:aaaa::9]:40001"};
        // Read elsewhere as 9.1.2.3 and 10.0.0.1: the host would be sent to where no one checked.
        QTest::newRow("forms no person writes")
            << "9.1.2.3" << "9.1.2.3" << QStringList{"011.1.2.3:40001", "9.1.2.3:40001", "10.1:40001"}
            << QStringList{"9.1.2.3:40001"};
        // Only the plain "address:port" form passes; brackets around IPv4, leading zeros and a
        // signed port are all refused.
        QTest::newRow("a port or brackets no person writes")
            << "10.200.1.1" << "198.51.100.9"
            << QStringList{"[10.200.1.1]:5001", "10.200.1.1:05002", "10.200.1.1:+5003", "10.200.1.1:5004"}
            << QStringList{"10.200.1.1:5004"};
        QTest::newRow("a private address carried in IPv6, behind the host's address")
            << "203.0.113.7" << "203.0.113.7" << QStringList{"[::ffff:192.168.1.7]:40001"}
            << QStringList{"[::ffff:192.168.1.7]:40001"};
        // A caller seen as IPv4-mapped IPv6 matches its plain IPv4 candidate, since both go
        // through addressKey.
        QTest::newRow("a caller seen through a dual-stack socket")
            << "::ffff:203.0.113.7" << "198.51.100.9" << QStringList{"203.0.113.7:40001"}
            << QStringList{"203.0.113.7:40001"};
        QTest::newRow("loopback of another address") << "127.0.0.2" << "127.0.0.1"
                                                     << QStringList{"127.0.0.1:40001", "127.0.0.2:40001"}
                                                     << QStringList{"127.0.0.2:40001"};
        // Caller and host are both loopback here, yet private candidates are still dropped; only
        // the caller's own loopback address passes.
        QTest::newRow("behind a proxy on the server's machine") << "127.0.0.1" << "127.0.0.1" << mixed
                                                                 << QStringList{"127.0.0.1:40001"};
    }
    void callerCandidates()
    {
        QFETCH(QString, caller);
        QFETCH(QString, host);
        QFETCH(QStringList, candidates);
        QFETCH(QStringList, forwarded);
        // Both addresses go through addressKey before the call, as the server would pass them.
        QCOMPARE(forwardedCandidates(candidates, addressKey(QHostAddress(caller)), addressKey(QHostAddress(host))),
                 forwarded);
    }

    void machineIDs()
    {
        // Fifty random IDs must all pass the checker.
        for (int i = 0; i < 50; ++i) {
            const QString id = randomMachineID();
            QVERIFY2(isMachineID(id), qPrintable(id));
        }
        QVERIFY(isMachineID(QStringLiteral("123456782")));
        // Nine digits alone are not enough: isMachineID refuses some strings that isNineDigits
        // accepts.
        QVERIFY(!isMachineID(QStringLiteral("123456789")));
        QVERIFY(!isMachineID(QStringLiteral("123 456 782")));
        QVERIFY(isNineDigits(QStringLiteral("123456789")));
        // A digit outside ASCII is not counted as a digit.
        QVERIFY(!isNineDigits(QStringLiteral("12345678٩")));
    }
};

QTEST_GUILESS_MAIN(ServerPartsTest)
#include "server_parts_test.moc"
