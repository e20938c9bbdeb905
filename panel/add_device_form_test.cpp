/*
 * Checks the panel's models through plain Qt Test slots: DigitText regrouping, AddDeviceForm's
 * check order and reset, DeviceListModel rows, roles and signals against a test::TestDeviceBook,
 * and mailLink's mailto URL. IDs are built from eight digits plus a computed check digit, so each
 * test can choose a valid or an invalid one. Every slot builds its own book and models, so no
 * state passes between slots.
 */
#include "panel/add_device_form.h"

#include "panel/device_list_model.h"
#include "panel/mail_link.h"
#include "panel/testing/fake_host_sources.h"
#include "panel/testing/test_device_book.h"
#include "protocol/session/stream_security.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace ryn;

namespace {

// Appends the digit StreamSecurity::luhnCheckDigit gives for the eight, so the nine-digit result
// passes isValidDeviceID in the form's check.
QString idFrom(const QString& eight)
{
    return eight + QString::number(StreamSecurity::luhnCheckDigit(eight));
}

// Nine digits whose last is not the check digit of the others.
QString badIDFrom(const QString& eight)
{
    // Adding 1 modulo 10 always gives a different digit; a check digit of 9 becomes 0, for
    // example.
    return eight + QString::number((StreamSecurity::luhnCheckDigit(eight) + 1) % 10);
}

} // namespace

// The remote panel's models on a real book in temporary folders: the grouped number fields, the
// add form's checks, the list with its open windows and wake offers, and the share mail.
class AddDeviceFormTest : public QObject {
    Q_OBJECT

private slots:
    // Each row holds the field's digit limit, the raw input and the text expected after regrouping
    // into threes with single spaces.
    void fieldsRegroup_data()
    {
        QTest::addColumn<int>("mostDigits");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("grouped");
        QTest::newRow("ID with dashes") << 9 << "123-456-789" << "123 456 789";
        // The tenth digit is cut by the limit, leaving three full groups.
        QTest::newRow("ten digits") << 9 << "1234567890" << "123 456 789";
        QTest::newRow("letters") << 9 << "12ab3c4" << "123 4";
        // Only ASCII digits are kept: the two Arabic-Indic digits vanish, and "12" and "4" join as
        // "124".
        QTest::newRow("Arabic-Indic digits are dropped") << 9 << QStringLiteral("12\u0663\u06644") << "124";
        // Seven digits against a limit of 6 lose the last one, giving "123 456".
        QTest::newRow("code") << 6 << "12 34 567" << "123 456";
        QTest::newRow("nothing left") << 6 << "abc" << "";
    }

    void fieldsRegroup()
    {
        QFETCH(int, mostDigits);
        QFETCH(QString, typed);
        QFETCH(QString, grouped);
        DigitText field(mostDigits);
        field.setText(typed);
        QCOMPARE(field.text(), grouped);
    }

    // "123x" regroups to the "123" the field already holds, yet textChanged fires once so a view
    // still showing "123x" is set back. A second plain "123" emits nothing.
    void fieldTellsTheViewEvenWhenItHoldsTheGroupedTextAlready()
    {
        DigitText field(9);
        field.setText(QStringLiteral("123"));
        QSignalSpy changed(&field, &DigitText::textChanged);
        field.setText(QStringLiteral("123x"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(field.text(), QStringLiteral("123"));
        field.setText(QStringLiteral("123"));
        QCOMPARE(changed.size(), 1);
    }

    void megabytePasteRegroupsAtOnce()
    {
        DigitText field(9);
        QString paste;
        // Builds 1,048,576 digits repeating 0 to 9. Only the first nine survive the limit.
        for (int i = 0; i < 1024 * 1024; ++i)
            paste.append(QChar(u'0' + i % 10));
        field.setText(paste);
        QCOMPARE(field.text(), QStringLiteral("012 345 678"));
    }

    // Each row breaks the first rule that should fail. The first row has both a short ID and a
    // short code but reports only the ID.
    void saveChecksInOrder_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        QTest::newRow("8-digit ID with a 5-digit code") << "12345678" << "12345" << "remote.err.id";
        QTest::newRow("bad check digit") << badIDFrom("12345678") << "123456" << "remote.err.badID";
        QTest::newRow("short code") << idFrom("12345678") << "12345" << "remote.err.code";
        QTest::newRow("saved") << idFrom("12345678") << "123456" << "";
    }

    void saveChecksInOrder()
    {
        QFETCH(QString, id);
        QFETCH(QString, code);
        QFETCH(QString, error);
        test::TestDeviceBook book;
        AddDeviceForm form;
        form.setBook(&book);
        form.setName(QStringLiteral("Office"));
        form.id()->setText(id);
        form.code()->setText(code);
        // save() returns true exactly for the row with no expected error.
        QCOMPARE(form.save(), error.isEmpty());
        QCOMPARE(form.errorKey(), error);
        if (error.isEmpty()) {
            QCOMPARE(book.names(), QStringList{QStringLiteral("Office")});
            QCOMPARE(book.passcodeOf(idFrom("12345678")), QStringLiteral("123456"));
            QCOMPARE(form.id()->text(), QString());
        } else {
            QVERIFY(book.names().isEmpty());
            // A failed save leaves the input in place, grouped as the field shows it, so the user
            // can correct it.
            QCOMPARE(form.id()->text(), StreamSecurity::groupDigits(id, 3, 9));
        }
    }

    // "  \t " trims to empty and the test book names the machine "Máy 123"; "  Home Mac\t" is
    // saved as "Home Mac".
    void blankNameTakesTheBooksNameAndBlanksGo()
    {
        test::TestDeviceBook book;
        AddDeviceForm form;
        form.setBook(&book);
        form.setName(QStringLiteral("  \t "));
        form.id()->setText(idFrom("12345678"));
        form.code()->setText(QStringLiteral("123456"));
        QVERIFY(form.save());
        form.setName(QStringLiteral("  Home Mac\t"));
        form.id()->setText(idFrom("98765432"));
        form.code()->setText(QStringLiteral("654321"));
        QVERIFY(form.save());
        QCOMPARE(book.names(), (QStringList{QStringLiteral("Máy 123"), QStringLiteral("Home Mac")}));
    }

    // The form has no book. The empty ID fails first, and typing a digit afterwards leaves the
    // error key unchanged.
    void editingKeepsTheError()
    {
        AddDeviceForm form;
        QVERIFY(!form.save());
        form.id()->setText(QStringLiteral("1"));
        QCOMPARE(form.errorKey(), QStringLiteral("remote.err.id"));
    }

    // Three saves of the same ID, one with an empty name, must leave a single row carrying the
    // last name.
    void readdingKeepsOneRow()
    {
        test::TestDeviceBook book;
        DeviceListModel list;
        list.setBook(&book);
        AddDeviceForm form;
        form.setBook(&book);
        for (const QString& name : {QStringLiteral("First"), QString(), QStringLiteral("Renamed")}) {
            form.setName(name);
            form.id()->setText(idFrom("12345678"));
            form.code()->setText(QStringLiteral("111222"));
            QVERIFY(form.save());
        }
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.data(list.index(0), DeviceListModel::NameRole).toString(), QStringLiteral("Renamed"));
    }

    void listShowsTheBookAndTheOpenWindows()
    {
        test::TestDeviceBook book;
        test::FakeOpenScreens screens;
        DeviceListModel list;
        list.setBook(&book);
        list.setScreens(&screens);
        // Only B gets a LAN address, so only its subtitle has the middle dot and the address after
        // the grouped ID.
        book.preset(QStringLiteral("A"), idFrom("12345678"), QStringLiteral("123456"));
        book.preset(QStringLiteral("B"), idFrom("87654321"), QStringLiteral("123456"));
        book.setWakeInfo(idFrom("87654321"), QStringLiteral("aa:bb:cc:dd:ee:ff"), QStringLiteral("10.1.2.3"));
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.data(list.index(0), DeviceListModel::SubtitleRole).toString(),
                 StreamSecurity::groupDigits(idFrom("12345678"), 3, 9));
        QCOMPARE(list.data(list.index(1), DeviceListModel::SubtitleRole).toString(),
                 StreamSecurity::groupDigits(idFrom("87654321"), 3, 9) + QStringLiteral("   \u00b7   10.1.2.3"));

        // Opening B's screen must yield exactly one dataChanged, after which only row 1 reports
        // open.
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        screens.open(idFrom("87654321"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(!list.data(list.index(0), DeviceListModel::IsOpenRole).toBool());
        QVERIFY(list.data(list.index(1), DeviceListModel::IsOpenRole).toBool());
    }

    void wakeIsOfferedOnlyForSoundAddresses_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<bool>("localAddress");
        QTest::addColumn<bool>("offered");
        QTest::newRow("sound") << "aa:bb:cc:dd:ee:ff" << true << true;
        QTest::newRow("damaged MAC") << "aa:bb:zz" << true << false;
        QTest::newRow("damaged LAN address") << "aa:bb:cc:dd:ee:ff" << false << false;
    }

    void wakeIsOfferedOnlyForSoundAddresses()
    {
        QFETCH(QString, mac);
        QFETCH(bool, localAddress);
        QFETCH(bool, offered);
        const QString address = test::TestDeviceBook::localAddress();
        // Skipped rather than failed when the machine has no local IPv4 address, since the sound
        // row needs one.
        if (address.isEmpty())
            QSKIP("this machine has no local IPv4 subnet");
        test::TestDeviceBook book;
        DeviceListModel list;
        list.setBook(&book);
        book.preset(QStringLiteral("A"), idFrom("12345678"), QStringLiteral("123456"));
        book.setWakeInfo(idFrom("12345678"), mac, localAddress ? address : QStringLiteral("10.999.1.1"));
        QCOMPARE(list.data(list.index(0), DeviceListModel::CanWakeRole).toBool(), offered);
    }

    void passcodeRowSavesOnlySixDigits()
    {
        test::TestDeviceBook book;
        DeviceListModel list;
        list.setBook(&book);
        book.preset(QStringLiteral("A"), idFrom("12345678"), QStringLiteral("123456"));
        // "987 65" holds five digits and is refused, leaving the stored passcode as it was. "987
        // 654" is stored as bare digits.
        QVERIFY(!list.saveCode(idFrom("12345678"), QStringLiteral("987 65")));
        QCOMPARE(book.passcodeOf(idFrom("12345678")), QStringLiteral("123456"));
        QVERIFY(list.saveCode(idFrom("12345678"), QStringLiteral("987 654")));
        QCOMPARE(book.passcodeOf(idFrom("12345678")), QStringLiteral("987654"));
    }

    void shareMailCarriesSubjectMessageAndLink()
    {
        // The subject holds '&', which must survive as part of a query value. The body joins the
        // message and the link with a newline, and the mailto path stays empty.
        const QUrl url = mailLink(QStringLiteral("Open my Mac & more"), QStringLiteral("Open this link."),
                                  QStringLiteral("https://view.example/?id=123456782"));
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QVERIFY(url.path().isEmpty());
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Open my Mac & more"));
        QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
                 QStringLiteral("Open this link.\nhttps://view.example/?id=123456782"));
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(AddDeviceFormTest)
#include "add_device_form_test.moc"
