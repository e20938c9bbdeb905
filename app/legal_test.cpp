#include "app/legal.h"
#include "app/share_link.h"

#include "base/user_defaults.h"
#include "protocol/store/l10n.h"
#include "protocol/store/user_text.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace ryn;

class LegalTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    const QString server = QStringLiteral("pair.example.net");

private slots:
    void sectionsInOrder()
    {
        QStringList titles;
        for (const Legal::Section& section : Legal::sections(server))
            titles << section.titleKey;
        // The order is load-bearing: the tests below take the network section by index 2, and
        // plainText's layout is checked section by section in this order.
        QCOMPARE(titles, (QStringList{"legal.oss.title", "legal.privacy.title", "legal.network.title",
                                      "legal.trademark.title"}));
        QCOMPARE(Legal::sections(server).at(2).icon, QStringLiteral("point.3.connected.trianglepath.dotted"));
    }

    // The connection's note names the pairing server as the pairing link reaches it: over TLS, on
    // this machine without it, or not at all for an address the link refuses.
    void connectionNamesTheServer_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        // Each row gives the host passed in, the body key expected, and the single value that body
        // must show.
        QTest::newRow("over TLS") << "pair.example.net" << "legal.network.body" << "wss://pair.example.net/ws";
        QTest::newRow("with its port") << "pair.example.net:8443" << "legal.network.body"
                                       << "wss://pair.example.net:8443/ws";
        QTest::newRow("on this machine") << "127.0.0.1:8765" << "legal.network.local" << "ws://127.0.0.1:8765/ws";
        // A user part makes the link refuse the address, so the body shows the text exactly as
        // written instead of a URL.
        QTest::newRow("with a user part") << "me@pair.example.net" << "legal.network.unusable" << "me@pair.example.net";
        // An empty host also gives the unusable key, with an empty value; contains("") is then
        // trivially true below.
        QTest::newRow("no host") << "" << "legal.network.unusable" << "";
    }

    void connectionNamesTheServer()
    {
        QFETCH(QString, host);
        QFETCH(QString, key);
        QFETCH(QString, shown);
        const Legal::Section network = Legal::sections(host).at(2);
        QCOMPARE(network.bodyKey, key);
        // Exactly one value per case, which fills the body's one placeholder.
        QCOMPARE(network.bodyValues, QStringList{shown});
        for (L10n::Lang lang : {L10n::Lang::vi, L10n::Lang::en}) {
            const QString body = UserText(key, network.bodyValues).in(lang);
            // In both languages the value must appear and no "%@" may be left, so every
            // translation of every key consumes its value.
            QVERIFY2(body.contains(shown) && !body.contains(QStringLiteral("%@")), qPrintable(body));
            QVERIFY2(!body.contains(QStringLiteral("HTTPS")), qPrintable(body));
        }
    }

    void plainText_data()
    {
        QTest::addColumn<L10n::Lang>("lang");
        QTest::newRow("Vietnamese") << L10n::Lang::vi;
        QTest::newRow("English") << L10n::Lang::en;
    }

    // The copyright line and four blocks, each after an empty line: the title in capitals, then
    // the body; nothing after the last body.
    void plainText()
    {
        QFETCH(L10n::Lang, lang);
        UserDefaults defaults(folder_.filePath(QStringLiteral("Ryn.conf")));
        // en-US is given as the system language, but setLang then picks the language under test.
        L10n l10n(defaults, [] { return QStringList{QStringLiteral("en-US")}; });
        l10n.setLang(lang);

        const QString text = Legal::plainText(l10n, server);
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.size(), 1 + 4 * 3);
        QCOMPARE(lines.at(0), l10n.t(QStringLiteral("legal.copyright")));
        for (qsizetype i = 0; i < 4; ++i) {
            const Legal::Section section = Legal::sections(server).at(i);
            QCOMPARE(lines.at(1 + 3 * i), QString());
            QCOMPARE(lines.at(2 + 3 * i), l10n.t(section.titleKey).toUpper());
            QCOMPARE(lines.at(3 + 3 * i), UserText(section.bodyKey, section.bodyValues).in(l10n));
            // The title must differ once capitalised, so a title already in capitals, or no
            // capitalising at all, fails here.
            QVERIFY(lines.at(2 + 3 * i) != l10n.t(section.titleKey));
        }
        // A trailing newline would add a fourteenth, empty element to the split.
        QVERIFY(!text.endsWith(u'\n'));
    }

    // Letter by letter, the marks stay: "Thành phần mã nguồn mở" in capitals.
    void vietnameseCapitalsKeepTheirMarks()
    {
        UserDefaults defaults(folder_.filePath(QStringLiteral("Ryn.conf")));
        L10n l10n(defaults, [] { return QStringList{QStringLiteral("vi-VN")}; });
        l10n.setLang(L10n::Lang::vi);
        const QStringList lines = Legal::plainText(l10n, server).split(u'\n');
        QCOMPARE(lines.at(2), QStringLiteral("THÀNH PHẦN MÃ NGUỒN MỞ"));
        QCOMPARE(lines.at(5), QStringLiteral("DỮ LIỆU CỦA BẠN"));
        QCOMPARE(lines.at(8), QStringLiteral("KẾT NỐI"));
    }

    void shareLinks_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("link");
        QTest::newRow("valid") << "123456782" << "view.ryn.example" << "https://view.ryn.example/?id=123456782";
        // Blanks, dashes and other text are dropped; only the nine digits reach the link.
        QTest::newRow("grouped") << "123 456 782" << "view.ryn.example" << "https://view.ryn.example/?id=123456782";
        QTest::newRow("dashes and text") << "ID 123-456-782" << "view.ryn.example"
                                         << "https://view.ryn.example/?id=123456782";
        QTest::newRow("8 digits") << "12345678" << "view.ryn.example" << QString();
        QTest::newRow("10 digits") << "1234567823" << "view.ryn.example" << QString();
        // Differs from the valid ID only in its last digit, so only the check digit rejects it.
        QTest::newRow("wrong check digit") << "123456789" << "view.ryn.example" << QString();
        QTest::newRow("empty") << "" << "view.ryn.example" << QString();
        QTest::newRow("no viewer host") << "123456782" << "" << QString();
        // A blank and a slash make this no host, so no link is made.
        QTest::newRow("host that is no host") << "123456782" << "bad host/x" << QString();
    }

    void shareLinks()
    {
        QFETCH(QString, id);
        QFETCH(QString, host);
        QFETCH(QString, link);
        const std::optional<QUrl> made = shareLink(id, host);
        // A missing link becomes an empty string, so the invalid rows compare with QString().
        QCOMPARE(made ? made->toString() : QString(), link);
        if (made) {
            // The link must carry exactly one query item, the id, on the root path.
            QCOMPARE(QUrlQuery(*made).queryItems().size(), qsizetype(1));
            QCOMPARE(made->path(), QStringLiteral("/"));
        }
    }

    // This build names no browser-viewer host: no link at all.
    void noLinkWithoutTheBuildsHost()
    {
        // The one-argument form takes its host from the build; a valid ID makes the host the only
        // reason for the absence.
        QCOMPARE(shareLink(QStringLiteral("123456782")), std::nullopt);
    }
};

// No GUI application is needed for these checks.
QTEST_GUILESS_MAIN(LegalTest)
#include "legal_test.moc"
