/*
 * Checks KeyCodeTable against X's own symbol names, resolved with XStringToKeysym. Every key of a
 * US PC keyboard must map to a code and back to the same symbol, and the 104 keys must land on 104
 * distinct codes. Every code the table knows must round-trip. A set of well-known positions and
 * unknown inputs must give the expected results. Name lookup needs no display connection, so the
 * runner is built without any application object.
 */
#include "platform/x11/key_code_table.h"

#include <QTest>

#include <X11/Xlib.h>

using namespace ryn;

namespace {

// The keys of a 104-key PC keyboard with a US layout, by the X names of their symbols.
const char* const pcKeyboard[] = {
    "Escape", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Print", "Scroll_Lock", "Pause",
    "grave", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "minus", "equal", "BackSpace",
    "Tab", "q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "bracketleft", "bracketright", "backslash",
    "Caps_Lock", "a", "s", "d", "f", "g", "h", "j", "k", "l", "semicolon", "apostrophe", "Return",
    "Shift_L", "z", "x", "c", "v", "b", "n", "m", "comma", "period", "slash", "Shift_R",
    "Control_L", "Super_L", "Alt_L", "space", "Alt_R", "Super_R", "Menu", "Control_R",
    "Insert", "Home", "Prior", "Delete", "End", "Next", "Up", "Left", "Down", "Right",
    "Num_Lock", "KP_Divide", "KP_Multiply", "KP_Subtract", "KP_Add", "KP_Enter", "KP_Decimal",
    "KP_0", "KP_1", "KP_2", "KP_3", "KP_4", "KP_5", "KP_6", "KP_7", "KP_8", "KP_9",
};

} // namespace

class KeyCodeTableTest : public QObject {
    Q_OBJECT

private slots:
    void everyKeyOfAPcKeyboardGoesThereAndBack_data()
    {
        QTest::addColumn<QByteArray>("name");
        for (const char* name : pcKeyboard)
            QTest::newRow(name) << QByteArray(name);
    }
    void everyKeyOfAPcKeyboardGoesThereAndBack()
    {
        QFETCH(QByteArray, name);
        // A NoSymbol result here means the name in pcKeyboard is not an X symbol name; it says
        // nothing about the table.
        const KeySym keySym = XStringToKeysym(name.constData());
        QVERIFY(keySym != NoSymbol);
        const std::optional<quint16> code = KeyCodeTable::code(keySym);
        QVERIFY(code);
        // pcKeyboard lists only unshifted symbols, so the reverse lookup must give back exactly
        // the symbol the name resolved to.
        QCOMPARE(KeyCodeTable::keySym(*code), std::optional<XKeySym>(keySym));
    }

    void theKeyboardHasOneHundredAndFourDistinctKeys()
    {
        QSet<quint16> codes;
        // A missing code is stored as 0xFFFF, which lies outside every code the table holds, so a
        // miss shows up as that value instead of vanishing. Two keys sharing a code would collapse
        // into one set entry and drop the size below 104.
        for (const char* name : pcKeyboard)
            codes.insert(KeyCodeTable::code(XStringToKeysym(name)).value_or(0xFFFF));
        QCOMPARE(codes.size(), qsizetype(104));
        QVERIFY(!codes.contains(0xFFFF));
    }

    void everyCodeMapsToOneSymbolAndBack()
    {
        int keys = 0;
        // Walks 0..0xFF, well past the highest code 0x7E. Codes that hit no row are skipped; each
        // code that does hit a row must round-trip.
        for (quint16 code = 0; code < 0x100; ++code) {
            const std::optional<XKeySym> keySym = KeyCodeTable::keySym(code);
            if (!keySym)
                continue;
            ++keys;
            QCOMPARE(KeyCodeTable::code(*keySym), std::optional<quint16>(code));
        }
        // At least 104, because the table also holds keys that no PC keyboard has: F16 to F20 and
        // the three volume keys.
        QVERIFY(keys >= 104);
    }

    void wellKnownPositions_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("code");
        QTest::newRow("a") << QByteArray("a") << 0x00;
        // Upper-case names exercise the folding in code(): "A" and "Z" must land on the same codes
        // as "a" and "z".
        QTest::newRow("upper-case letter") << QByteArray("A") << 0x00;
        QTest::newRow("z") << QByteArray("Z") << 0x06;
        QTest::newRow("return") << QByteArray("Return") << 0x24;
        QTest::newRow("shifted 1") << QByteArray("exclam") << 0x12;
        QTest::newRow("shifted tab") << QByteArray("ISO_Left_Tab") << 0x30;
        QTest::newRow("keypad 7, num lock off") << QByteArray("KP_Home") << 0x59;
        QTest::newRow("windows key") << QByteArray("Super_L") << 0x37;
        QTest::newRow("alt gr") << QByteArray("ISO_Level3_Shift") << 0x3D;
        // Print and F13 share 0x69. Print is found through `keys` and F13 through `otherSymbols`.
        QTest::newRow("print screen") << QByteArray("Print") << 0x69;
        QTest::newRow("f13") << QByteArray("F13") << 0x69;
        QTest::newRow("up") << QByteArray("Up") << 0x7E;
        QTest::newRow("caps lock") << QByteArray("Caps_Lock") << int(KeyCodeTable::capsLock);
    }
    void wellKnownPositions()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, code);
        QCOMPARE(KeyCodeTable::code(XStringToKeysym(name.constData())), std::optional<quint16>(code));
    }

    void unknownCodesAndSymbolsMapToNothing()
    {
        // 0x34 is a gap inside the table's range, and 0x7F lies just past its end. code(0) checks
        // that NoSymbol finds no row.
        QVERIFY(!KeyCodeTable::keySym(0x34));
        QVERIFY(!KeyCodeTable::keySym(0x7F));
        QVERIFY(!KeyCodeTable::keySym(0xFFFF));
        QVERIFY(!KeyCodeTable::code(XStringToKeysym("Greek_alpha")));
        QVERIFY(!KeyCodeTable::code(0));
    }
};

QTEST_APPLESS_MAIN(KeyCodeTableTest)
#include "key_code_table_test.moc"
