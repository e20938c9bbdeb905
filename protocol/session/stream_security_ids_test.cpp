/*
 * Data-driven Qt tests fix the digit rules of StreamSecurity: Luhn check digits, machine-ID
 * validity, the tag read from an ID, weak passcodes, digit grouping and digit extraction. Each
 * rule has a _data slot that adds named rows, and a slot of the same name that fetches each row's
 * columns and compares one call's result with the expected value.
 */
#include "protocol/session/stream_security.h"

#include <QTest>

using namespace ryn;

class StreamSecurityIdsTest : public QObject {
    Q_OBJECT

private slots:
    void luhnCheckDigit_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<int>("check");
        // These are the first eight digits of the ID used below, so this row also fixes the 2 that
        // makes 123456782 valid.
        QTest::newRow("12345678") << "12345678" << 2;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("7992739871") << "7992739871" << 3; // the usual worked example
        // The blank adds 0 but shifts the doubling. From the right, 8→7, 7, 6→3, 5, blank 0, 4,
        // 3→6, 2, 1→2 sum to 36, giving check 4.
        QTest::newRow("a blank takes a position") << "1234 5678" << 4;
    }

    void luhnCheckDigit()
    {
        QFETCH(QString, digits);
        QFETCH(int, check);
        QCOMPARE(StreamSecurity::luhnCheckDigit(digits), check);
    }

    void isValidDeviceID_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // Valid because 2 is the check digit of 12345678.
        QTest::newRow("123456782") << "123456782" << true;
        // Blanks are ignored, so the grouped form is valid too.
        QTest::newRow("grouped") << "123 456 782" << true;
        QTest::newRow("dashes") << "123-456-782" << true;
        QTest::newRow("wrong check digit") << "123456781" << false;
        // Ten digits fail on the count alone, even though the first nine form a valid ID.
        QTest::newRow("ten digits") << "1234567820" << false;
        QTest::newRow("eight digits") << "12345678" << false;
        QTest::newRow("no digits") << "abc" << false;
        QTest::newRow("empty") << QString() << false;
    }

    void isValidDeviceID()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(StreamSecurity::isValidDeviceID(text), valid);
    }

    void tagForID_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tag");
        QTest::newRow("123456782") << "123456782" << 678;
        // The tag digits are "078", and the leading zero drops when read as a number.
        QTest::newRow("leading zero") << "123450782" << 78;
        QTest::newRow("grouped") << "123 456 782" << 678;
        // Any digit count other than nine gives tag 0.
        QTest::newRow("eight digits") << "12345678" << 0;
        QTest::newRow("ten digits") << "1234567820" << 0;
    }

    void tagForID()
    {
        QFETCH(QString, text);
        QFETCH(int, tag);
        QCOMPARE(StreamSecurity::tagForID(text), tag);
    }

    void isWeakPasscode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("weak");
        // The same 22 codes as the weak list, each expected weak.
        for (const char* code : {"000000", "111111", "222222", "333333", "444444", "555555", "666666", "777777",
                                 "888888", "999999", "123456", "654321", "012345", "543210", "123123", "121212",
                                 "112233", "159753", "147258", "111222", "222111", "696969"})
            QTest::newRow(code) << code << true;
        QTest::newRow("rising run") << "345678" << true;
        QTest::newRow("falling run") << "987654" << true;
        // The blank is dropped before the run test, so 234567 is found.
        QTest::newRow("grouped rising run") << "234 567" << true;
        // Wrong length alone makes a code weak.
        QTest::newRow("five digits") << "58213" << true;
        QTest::newRow("seven digits") << "5821309" << true;
        QTest::newRow("empty") << QString() << true;
        // 9 to 0 is not a step of +1, so the run breaks and the code counts as strong.
        QTest::newRow("rising run wraps") << "789012" << false;
        QTest::newRow("falling run wraps") << "210987" << false;
        QTest::newRow("ordinary") << "582139" << false;
        // Grouping does not change the verdict for an ordinary code.
        QTest::newRow("grouped ordinary") << "582 139" << false;
    }

    void isWeakPasscode()
    {
        QFETCH(QString, text);
        QFETCH(bool, weak);
        QCOMPARE(StreamSecurity::isWeakPasscode(text), weak);
    }

    void groupDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("groupSize");
        QTest::addColumn<int>("mostDigits");
        QTest::addColumn<QString>("grouped");
        QTest::newRow("seven digits, at most six") << "1234567" << 3 << 6 << "123 456";
        QTest::newRow("two digits") << "12" << 3 << 9 << "12";
        QTest::newRow("no digits") << "abc" << 3 << 6 << QString();
        QTest::newRow("machine ID") << "123-456-782" << 3 << 9 << "123 456 782";
        QTest::newRow("last group shorter") << "1234567" << 3 << 9 << "123 456 7";
        // A limit of 0 leaves no digits to group.
        QTest::newRow("no room") << "123" << 3 << 0 << QString();
        // A negative limit is clamped to 0.
        QTest::newRow("negative room") << "123" << 3 << -1 << QString();
        // Group size 0 returns the digits ungrouped.
        QTest::newRow("group size 0") << "123456" << 0 << 9 << "123456";
    }

    void groupDigits()
    {
        QFETCH(QString, text);
        QFETCH(int, groupSize);
        QFETCH(int, mostDigits);
        QFETCH(QString, grouped);
        QCOMPARE(StreamSecurity::groupDigits(text, groupSize, mostDigits), grouped);
    }

    void digitsOnly()
    {
        // Letters, blanks, dashes and punctuation are all dropped.
        QCOMPARE(StreamSecurity::digitsOnly(u"ID: 123 456-782."), QStringLiteral("123456782"));
        QCOMPARE(StreamSecurity::digitsOnly(u"abc"), QString());
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(StreamSecurityIdsTest)
#include "stream_security_ids_test.moc"
