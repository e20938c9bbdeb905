/*
 * Checks that UserText is drawn in the language it is asked for, both through a direct language
 * and through an L10n whose language changes after the text is made. It also checks that emptiness
 * and equality follow the stored key and values. The data-driven rows cover plain keys, string and
 * nested values, verbatim text, placeholders left unfilled, unknown keys and the empty text.
 */
#include "protocol/store/user_text.h"

#include "base/user_defaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn;
using Lang = L10n::Lang;

// Lets QTest columns and QFETCH carry UserText values.
Q_DECLARE_METATYPE(UserText)

// A text kept as its key and values is drawn in the language asked for, its values too.
class UserTextTest : public QObject {
    Q_OBJECT

private slots:
    void drawnInEitherLanguage_data()
    {
        QTest::addColumn<UserText>("text");
        QTest::addColumn<QString>("vi");
        QTest::addColumn<QString>("en");
        QTest::newRow("plain") << UserText(QStringLiteral("common.close")) << "Đóng" << "Close";
        QTest::newRow("a value") << UserText(QStringLiteral("screen.file.done"), {QStringLiteral("a.txt")})
                                 << "đã gửi xong a.txt" << "sent a.txt";
        QTest::newRow("a text as value")
            << UserText(QStringLiteral("screen.host.asleepFor"), {UserText(QStringLiteral("common.hours"), {QStringLiteral("2")})})
            << "Máy kia đã ngủ 2 tiếng rồi — đang chờ nó dậy"
            << "The other computer has been asleep for 2 h — waiting for it to wake";
        // Verbatim text is never looked up or filled, so characters that look like placeholders
        // pass through unchanged.
        QTest::newRow("verbatim") << UserText::verbatim(QStringLiteral("%@ 100%")) << "%@ 100%" << "%@ 100%";
        // A value that looks like a placeholder is inserted as it is and not filled again.
        QTest::newRow("a value's own placeholder stays")
            << UserText(QStringLiteral("screen.sent"), {QStringLiteral("%@")}) << "đã gửi: %@" << "sent: %@";
        // With fewer values than placeholders, the unfilled placeholder is expected to stay in the
        // output as written.
        QTest::newRow("values short") << UserText(QStringLiteral("wake.hours.range"), {QStringLiteral("8")})
                                      << "Chỉ tự dậy trong khoảng 8:00 – %d:00" << "Only wakes between 8:00 and %d:00";
        // Expects the key itself when no table has a text for it.
        QTest::newRow("unknown key") << UserText(QStringLiteral("no.such.key")) << "no.such.key" << "no.such.key";
        // An empty key with an empty verbatim text draws as the empty string in both languages.
        QTest::newRow("nothing") << UserText() << "" << "";
    }

    void drawnInEitherLanguage()
    {
        QFETCH(UserText, text);
        QFETCH(QString, vi);
        QFETCH(QString, en);
        QCOMPARE(text.in(Lang::vi), vi);
        QCOMPARE(text.in(Lang::en), en);
    }

    // The language of an L10n as it is when the text is read, not when it was made.
    void drawnInTheLanguageShownWhenRead()
    {
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("d.conf")));
        // The preferred-language callback gives vi-VN, so the first draw is expected in
        // Vietnamese, and only setLang switches it to English.
        L10n l10n(defaults, [] { return QStringList{QStringLiteral("vi-VN")}; });
        const UserText text(QStringLiteral("client.refused.busy"), {QStringLiteral("10.0.0.2")});
        QCOMPARE(text.in(l10n), QStringLiteral("Từ chối 10.0.0.2 — máy đang có người điều khiển"));
        l10n.setLang(Lang::en);
        QCOMPARE(text.in(l10n), QStringLiteral("Refused 10.0.0.2 — this computer is already being controlled"));
    }

    void emptyAndEqual()
    {
        QVERIFY(UserText().isEmpty());
        QVERIFY(!UserText::verbatim(QStringLiteral("x")).isEmpty());
        QVERIFY(!UserText(QStringLiteral("common.on")).isEmpty());
        // A plain string value equals the same string given as verbatim, because the QStringList
        // constructor wraps each value with verbatim.
        QCOMPARE(UserText(QStringLiteral("screen.sent"), {QStringLiteral("a")}),
                 UserText(QStringLiteral("screen.sent"), {UserText::verbatim(QStringLiteral("a"))}));
        // Values take part in the comparison, so a text with values differs from the bare key.
        QVERIFY(UserText(QStringLiteral("screen.sent"), {QStringLiteral("a")}) != UserText(QStringLiteral("screen.sent")));
    }
};

QTEST_GUILESS_MAIN(UserTextTest)
#include "user_text_test.moc"
