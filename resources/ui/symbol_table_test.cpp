/*
 * Qt Test program for the symbol table. One check looks up every name's code point in the
 * installed Material Icons font. Another looks up an unknown name twice and expects an empty
 * glyph, a zero code point and exactly one warning. A third checks that a known name gives its
 * glyph.
 */
#include "resources/ui/symbol_table.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>
#include <QTest>

namespace ryn {

class SymbolTableTest : public QObject {
    Q_OBJECT
private slots:
    // A code point the installed icon font lacks would draw as a box on every machine.
    void everyGlyphIsInTheIconFont()
    {
        // QRawFont::fromFont can fall back to another family when the requested one is missing, so
        // the family name is checked before any code point is tested.
        const QRawFont font = QRawFont::fromFont(QFont(QStringLiteral("Material Icons"), 16));
        QVERIFY2(font.isValid() && font.familyName() == QStringLiteral("Material Icons"),
                 qPrintable(QStringLiteral("icon font not found, got ") + font.familyName()));
        for (const QString& name : SymbolTable::names())
            QVERIFY2(font.supportsCharacter(uint(SymbolTable::codePoint(name))), qPrintable(name));
    }

    void unknownNameIsEmptyAndLoggedOnce()
    {
        // This is static because the handler is a capture-less lambda that converts to a plain
        // function pointer, and it can only reach a counter it does not capture.
        static int warnings = 0;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& message) {
                if (type == QtWarningMsg && message.contains(QStringLiteral("no.such.symbol")))
                    ++warnings;
            });
        QVERIFY(SymbolTable::glyph(QStringLiteral("no.such.symbol")).isEmpty());
        QVERIFY(SymbolTable::glyph(QStringLiteral("no.such.symbol")).isEmpty());
        // The previous handler is restored before any QCOMPARE, because a failing compare returns
        // from the slot and would leave the counting handler installed.
        qInstallMessageHandler(previous);
        QCOMPARE(warnings, 1);
        QCOMPARE(SymbolTable::codePoint(QStringLiteral("no.such.symbol")), char32_t(0));
    }

    void knownNameGivesItsGlyph()
    {
        // The expected glyph is a one-character string holding the name's code point.
        QCOMPARE(SymbolTable::glyph(QStringLiteral("cursorarrow")), QString(QChar(0xe323)));
        QVERIFY(SymbolTable::contains(QStringLiteral("gearshape")));
    }
};

} // namespace ryn

QTEST_MAIN(ryn::SymbolTableTest)
#include "symbol_table_test.moc"
