/*
 * Tests the small base helpers: XDG folders and their modes, big-endian reading and writing, digit
 * extraction and grouping, control-character detection, coalesced calls, placeholder filling,
 * clamped whole parts, joined row areas, optional JSON keys and the once-only box. Most tests use
 * Qt's data-driven rows, one case per row with its expected result. initTestCase sets the
 * environment before any folder is computed, pointing it into a temporary folder that is removed
 * along with the test object.
 */
#include "base/big_endian.h"
#include "base/coalesced_call.h"
#include "base/control_characters.h"
#include "base/digits.h"
#include "base/folders.h"
#include "base/json_keys.h"
#include "base/once_box.h"
#include "base/row_span.h"
#include "base/text_format.h"
#include "base/whole_part.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <thread>

using namespace ryn;

class HelpersTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(home_.path() + "/data"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home_.path() + "/cache"));
        // A relative value breaks the XDG rule, so logs fall back to HOME's .local/state, as the
        // folder test expects.
        qputenv("XDG_STATE_HOME", "relative/is/ignored");
        qputenv("HOME", QFile::encodeName(home_.path() + "/home"));
    }

    void foldersFollowXdgAndPrivateOnesAre0700()
    {
        const QString support = Folders::support();
        QCOMPARE(support, home_.path() + "/data/Kelvo");
        QCOMPARE(Folders::caches(), home_.path() + "/cache/Ryn");
        QCOMPARE(Folders::logs(), home_.path() + "/home/.local/state/Ryn");
        // Masking with 07777 drops the file-type bits, leaving permission, setuid, setgid and
        // sticky bits, which must be exactly 0700.
        for (const QString& path : {support, Folders::logs()}) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0700));
        }
        QVERIFY(QFileInfo(Folders::caches()).isDir());
    }

    void bigEndianRoundTrip()
    {
        QByteArray out;
        BigEndianWriter writer(out);
        writer.u8(0xAB);
        writer.u16(0x0102);
        writer.u32(0x03040506);
        writer.u64(0x0708090A0B0C0D0EULL);
        writer.f32(0.5f);
        writer.bytes("xy");
        // Each value appears most significant byte first, in the order written.
        QCOMPARE(out.toHex(), QByteArray("ab01020304050607080"
                                         "90a0b0c0d0e3f0000007879"));

        BigEndianReader reader(out);
        QCOMPARE(*reader.u8(), quint8(0xAB));
        QCOMPARE(*reader.u16(), quint16(0x0102));
        QCOMPARE(*reader.u32(), quint32(0x03040506));
        QCOMPARE(*reader.u64(), quint64(0x0708090A0B0C0D0EULL));
        QCOMPARE(*reader.f32(), 0.5f);
        // Only two bytes remain, so the four-byte read and the three-byte slice both fail without
        // moving the offset, as the remaining() check confirms.
        QVERIFY(!reader.u32());
        QVERIFY(!reader.bytes(3));
        QCOMPARE(reader.remaining(), qsizetype(2));
        QCOMPARE(reader.bytes(2)->toByteArray(), QByteArray("xy"));
        QVERIFY(reader.atEnd());
        QVERIFY(!reader.u8());
    }

    void digits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits");
        QTest::newRow("grouped") << "123 456 789" << "123456789";
        QTest::newRow("dashes and letters") << "a1-2b3" << "123";
        QTest::newRow("none") << "abc" << "";
        // Arabic-Indic digits lie outside '0' to '9', so only the 4 survives.
        QTest::newRow("arabic-indic not accepted") << QString::fromUtf8("١٢٣4") << "4";
    }

    void digits()
    {
        QFETCH(QString, text);
        QFETCH(QString, digits);
        QCOMPARE(digitsOf(text), digits);
    }

    // Texts from outside that a C parser would read only in part.
    void controlCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("control");
        QTest::newRow("address") << "192.0.2.7:5910" << false;
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("Vietnamese") << QString::fromUtf8("Máy của phòng kế toán") << false;
        // The explicit length carries the NUL and what follows it into the string.
        QTest::newRow("NUL inside") << QString::fromUtf8("3\0 *", 4) << true;
        QTest::newRow("NUL at the end") << QString::fromUtf8("127.0.0.1\0", 10) << true;
        QTest::newRow("tab") << "host\tname" << true;
        QTest::newRow("line feed") << "10.0.0.5\n" << true;
        // DEL is category Cc as well, though it lies outside C0.
        QTest::newRow("delete") << "a\x7f" << true;
        QTest::newRow("C1 next line") << QStringLiteral("a\u0085b") << true;
        // U+2028 is a line separator, category Zl, not Cc, so it passes.
        QTest::newRow("line separator is not a control") << QStringLiteral("a\u2028b") << false;
    }

    void controlCharacters()
    {
        QFETCH(QString, text);
        QFETCH(bool, control);
        QCOMPARE(hasControlCharacter(text), control);
    }

    // Asked three times in one turn of the event loop, the work runs once; asked again after, once
    // more; gone before its turn, it does not run.
    void coalescedCallRunsOncePerTurn()
    {
        int runs = 0;
        CoalescedCall call([&runs] { ++runs; });
        call.request();
        call.request();
        call.request();
        QCOMPARE(runs, 0);
        // QTRY_COMPARE spins the event loop until the queued run happens.
        QTRY_COMPARE(runs, 1);
        // The wait gives a second run a chance to appear; none must.
        QTest::qWait(20);
        QCOMPARE(runs, 1);
        call.request();
        QTRY_COMPARE(runs, 2);

        int gone = 0;
        {
            // Destroyed at the end of this scope, before the loop turns, dropped takes its context
            // object and so its queued run with it.
            CoalescedCall dropped([&gone] { ++gone; });
            dropped.request();
        }
        QTest::qWait(20);
        QCOMPARE(gone, 0);
    }

    void placeholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("filled");
        QTest::newRow("one string") << "Phiên bản %@" << QStringList{"1.2"} << "Phiên bản 1.2";
        QTest::newRow("in order, mixed") << "%d of %d enabled, %@" << QStringList{"27", "29", "ok"}
                                         << "27 of 29 enabled, ok";
        QTest::newRow("hour range") << "between %d:00 and %d:00" << QStringList{"8", "22"}
                                    << "between 8:00 and 22:00";
        // "%%" stands for a literal percent sign, so only %d takes a value.
        QTest::newRow("percent sign") << "100%% · %d%%" << QStringList{"5"} << "100% · 5%";
        // A placeholder left without a value stays as written.
        QTest::newRow("too few values") << "%d/%d" << QStringList{"3"} << "3/%d";
        QTest::newRow("too many values") << "Version %@" << QStringList{"2", "extra"} << "Version 2";
        QTest::newRow("no placeholders") << "plain" << QStringList{"x"} << "plain";
        QTest::newRow("other specifiers kept") << "%s %i %" << QStringList{"x"} << "%s %i %";
        // The first value's own %@ is not filled again, so the second placeholder still takes "b".
        QTest::newRow("a value holding a placeholder is not filled again") << "%@ and %@"
                                                                             << QStringList{"%@", "b"} << "%@ and b";
    }

    void placeholders()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        QFETCH(QString, filled);
        QCOMPARE(fillPlaceholders(text, values), filled);
    }

    void wholePart_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("whole");
        QTest::newRow("toward zero") << 1439.5 << qint64(1439);
        QTest::newRow("negative toward zero") << -2.7 << qint64(-2);
        // NaN has no whole part and maps to 0, while the infinities clamp to the qint64 ends.
        QTest::newRow("nan") << std::nan("") << qint64(0);
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << std::numeric_limits<qint64>::max();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity()
                                        << std::numeric_limits<qint64>::min();
        // 2^63 is one past the qint64 maximum and clamps to it.
        QTest::newRow("2^63") << 0x1p63 << std::numeric_limits<qint64>::max();
        // The largest double below 2^63 is 2^63 - 1024, which fits exactly as 0x7ffffffffffffc00.
        QTest::newRow("just below 2^63") << 0x1.fffffffffffffp62 << qint64(0x7ffffffffffffc00);
    }

    void wholePart()
    {
        QFETCH(double, value);
        QFETCH(qint64, whole);
        QCOMPARE(ryn::wholePart(value), whole);
    }

    void joinedAreas_data()
    {
        QTest::addColumn<QList<QRect>>("areas");
        QTest::addColumn<QList<QRect>>("joined");
        QTest::newRow("none") << QList<QRect>{} << QList<QRect>{};
        QTest::newRow("apart, in order from the top") << QList<QRect>{{50, 40, 5, 5}, {10, 0, 5, 5}}
                                                      << QList<QRect>{{10, 0, 5, 5}, {50, 40, 5, 5}};
        // Areas whose rows overlap merge into their bounding rectangle, x 0 to 100 and y 0 to 15.
        QTest::newRow("sharing rows: the columns of both")
            << QList<QRect>{{0, 0, 10, 10}, {90, 5, 10, 10}} << QList<QRect>{{0, 0, 100, 15}};
        // The first area ends at row 10, where the second begins, so touching counts as joining;
        // the union is 30 wide and 12 tall.
        QTest::newRow("touching rows") << QList<QRect>{{0, 0, 10, 10}, {20, 10, 10, 2}}
                                       << QList<QRect>{{0, 0, 30, 12}};
        // A zero-width area is empty and is dropped.
        QTest::newRow("empty ones left out") << QList<QRect>{{0, 0, 0, 10}, {5, 20, 4, 4}}
                                             << QList<QRect>{{5, 20, 4, 4}};
    }

    void joinedAreas()
    {
        QFETCH(QList<QRect>, areas);
        QFETCH(QList<QRect>, joined);
        QCOMPARE(RowSpan::joinedAreas(areas), joined);
    }

    void groups_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("groupSize");
        QTest::addColumn<int>("groups"); // 0: any number of groups
        QTest::addColumn<QString>("shown");
        QTest::newRow("ID") << "123456789" << 3 << 3 << "123 456 789";
        QTest::newRow("passcode") << "123456" << 3 << 2 << "123 456";
        QTest::newRow("not whole groups: unchanged") << "12345" << 3 << 2 << "12345";
        // a plus a combining acute is two code units but one grapheme, so six graphemes fill two
        // groups of three.
        QTest::newRow("combining mark stays") << QString::fromUtf8("a\u0301bcdef") << 3 << 2
                                              << QString::fromUtf8("a\u0301bc def");
        QTest::newRow("last group shorter") << "12345" << 3 << 0 << "123 45";
        QTest::newRow("empty") << "" << 3 << 0 << "";
        // With group size 0, inGroups keeps the whole text as one group.
        QTest::newRow("group size 0: one group") << "1234" << 0 << 0 << "1234";
    }

    void groups()
    {
        QFETCH(QString, text);
        QFETCH(int, groupSize);
        QFETCH(int, groups);
        QFETCH(QString, shown);
        // The groups column picks the function: positive rows test inWholeGroups, zero rows
        // inGroups.
        QCOMPARE(groups > 0 ? inWholeGroups(text, groupSize, groups) : inGroups(text, groupSize), shown);
    }

    // Absent and null read as absent; a value of another type refuses.
    void optionalJsonKeys_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("value"); // null: absent
        QTest::newRow("absent") << QByteArray("{}") << true << QString();
        QTest::newRow("null") << QByteArray(R"({"k":null})") << true << QString();
        QTest::newRow("text") << QByteArray(R"({"k":"v"})") << true << QStringLiteral("v");
        QTest::newRow("empty text") << QByteArray(R"({"k":""})") << true << QStringLiteral("");
        QTest::newRow("number refuses") << QByteArray(R"({"k":1})") << false << QString();
        QTest::newRow("object refuses") << QByteArray(R"({"k":{}})") << false << QString();
    }

    void optionalJsonKeys()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        QFETCH(QString, value);
        std::optional<QString> read;
        // The return value says whether the key was acceptable; read holds a value only when the
        // key is a string, the empty one included.
        QCOMPARE(readOptionalKey(QJsonDocument::fromJson(json).object(), "k", read, jsonString), accepted);
        // A null expected QString marks the rows where nothing may be read, the refused ones among
        // them.
        QCOMPARE(read.has_value(), !value.isNull());
        QCOMPARE(read.value_or(QString()), value);
    }

    void onceBoxFiresOnceAcrossThreads()
    {
        std::atomic<int> runs{0};
        std::atomic<int> winners{0};
        int value = -1;
        // The callback records how often it ran and which racer's value it got.
        OnceBox<int> box([&](int v) {
            ++runs;
            value = v;
        });
        std::vector<std::thread> racers;
        // Eight threads race to fire; exactly one must win and run the callback.
        for (int i = 0; i < 8; ++i)
            racers.emplace_back([&, i] {
                if (box.fire(i))
                    ++winners;
            });
        for (auto& racer : racers)
            racer.join();
        QCOMPARE(runs.load(), 1);
        QCOMPARE(winners.load(), 1);
        QVERIFY(value >= 0 && value < 8);
        // After the winning fire, further fires return false and leave the recorded value
        // untouched.
        QVERIFY(!box.fire(99));
        QVERIFY(value != 99);
    }
};

QTEST_GUILESS_MAIN(HelpersTest)
#include "helpers_test.moc"
