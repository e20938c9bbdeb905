/*
 * Checks both clipboard measures on texts where they part: combining marks, emoji joined by
 * zero-width joiners and a CR LF pair. It also checks that maxLength plain letters keep both
 * measures within the limit and that one letter more takes both past it.
 */
#include "protocol/session/clipboard_text.h"

#include <QString>
#include <QTest>

using namespace ryn;

class ClipboardTextTest : public QObject {
    Q_OBJECT

private slots:
    void measures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("characters");
        QTest::addColumn<qsizetype>("graphemes");
        // The null string measures 0 both ways.
        QTest::newRow("empty") << QString() << qsizetype(0) << qsizetype(0);
        QTest::newRow("letters") << QStringLiteral("abc") << qsizetype(3) << qsizetype(3);
        QTest::newRow("a precomposed letter") << QStringLiteral("\u1EC7") << qsizetype(1) << qsizetype(1);
        // Three code points, the letter and its two marks, make one grapheme.
        QTest::newRow("a letter and two combining marks") << QStringLiteral("e\u0323\u0302") << qsizetype(3) << qsizetype(1);
        QTest::newRow("outside the basic plane") << QStringLiteral("\U0001D11E") << qsizetype(1) << qsizetype(1);
        // Three emoji and two zero-width joiners make five code points but one grapheme.
        QTest::newRow("a family emoji") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")
                                        << qsizetype(5) << qsizetype(1);
        // CR LF forms one grapheme, so a, the break and b count 3.
        QTest::newRow("a line break of two") << QStringLiteral("a\r\nb") << qsizetype(4) << qsizetype(3);
    }

    void measures()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, characters);
        QFETCH(qsizetype, graphemes);
        QCOMPARE(ClipboardText::characters(text), characters);
        QCOMPARE(ClipboardText::graphemes(text), graphemes);
    }

    void theLimitOnEachSide()
    {
        const QString longest(ClipboardText::maxLength, QLatin1Char('a'));
        QVERIFY(ClipboardText::characters(longest) <= ClipboardText::maxLength);
        QVERIFY(ClipboardText::graphemes(longest) <= ClipboardText::maxLength);
        const QString tooLong = longest + QLatin1Char('a');
        QVERIFY(ClipboardText::characters(tooLong) > ClipboardText::maxLength);
        QVERIFY(ClipboardText::graphemes(tooLong) > ClipboardText::maxLength);
        // 99,999 accented letters written with combining marks: too long for the host, which counts
        // characters, still within the limit for the viewer, which counts what the user sees.
        QString accented;
        // Each pass adds a letter and a combining acute, which are 2 code points but 1 grapheme,
        // so the loop yields 199,998 characters and 99,999 graphemes.
        for (qsizetype i = 0; i < ClipboardText::maxLength; ++i)
            accented += QStringLiteral("e\u0301");
        QCOMPARE(ClipboardText::characters(accented), 2 * ClipboardText::maxLength);
        QCOMPARE(ClipboardText::graphemes(accented), ClipboardText::maxLength);
    }
};

QTEST_GUILESS_MAIN(ClipboardTextTest)
#include "clipboard_text_test.moc"
