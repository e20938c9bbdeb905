/*
 * Tests DeviceBook against files in a temporary home. initTestCase points the XDG data, state and
 * config variables into it, and init wipes the data folder and the wake recorder before each case.
 * Device IDs are built with a Luhn check digit so they pass validation, and the wake sender is
 * replaced by a recorder. The cases cover adding and removing machines, passcode secrets and the
 * refusal mark, when wake info is saved, and the load rules, including damaged files kept aside on
 * the next save.
 */
#include "protocol/store/device_book.h"

#include "base/folders.h"
#include "base/testing/files.h"
#include "protocol/session/stream_security.h"
#include "protocol/store/device_identity.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn;

namespace {

// Eight digits plus their Luhn check digit make the nine-digit IDs that
// StreamSecurity::isValidDeviceID accepts.
QString idFrom(const QString& eight)
{
    return eight + QString::number(StreamSecurity::luhnCheckDigit(eight));
}

void writeBook(const QByteArray& bytes)
{
    QFile file(DeviceBook::filePath());
    // A QVERIFY failure here returns only from the helper, so the calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class DeviceBookTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    QString first_ = idFrom("12345678");
    QString second_ = idFrom("98765432");

    // calls records each mac and extra list the book passes; answer is the packet count the
    // recorder returns.
    struct Wake {
        QList<QPair<QString, QStringList>> calls;
        int answer = 0;
    } wake_;

    DeviceBook::WakeSender recorder()
    {
        return [this](QStringView mac, const QStringList& extra) {
            wake_.calls.append({mac.toString(), extra});
            return wake_.answer;
        };
    }

private slots:
    void initTestCase()
    {
        // Set before any DeviceBook exists, so every path a book resolves lands inside home_.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home_.path() + "/data"));
        qputenv("XDG_STATE_HOME", QFile::encodeName(home_.path() + "/state"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.path() + "/config"));
    }

    void init()
    {
        QDir(home_.path() + "/data").removeRecursively();
        wake_ = {};
    }

    void addSavesDigitsAndRoundTrips()
    {
        DeviceBook book(UserDefaults::standard(), recorder());
        QSignalSpy changes(&book, &DeviceBook::devicesChanged);
        // A dashed ID and a spaced passcode are both stored as digits only.
        const auto added = book.add("Văn phòng", first_.left(3) + "-" + first_.mid(3, 3) + "-" + first_.right(3), "482 913");
        QVERIFY(added);
        QCOMPARE(added->deviceID, first_);
        QCOMPARE(*book.rememberedPasscode(first_), QStringLiteral("482913"));
        const auto unnamed = book.add(QString(), second_, "111222");
        QCOMPARE(unnamed->name, QStringLiteral("Máy 987"));
        // Two adds give two signals; updateWakeInfo comes after the count is checked.
        QCOMPARE(changes.count(), 2);
        book.updateWakeInfo("a1:b2:c3:d4:e5:f6", "192.0.2.8", 30, second_);

        const QByteArray json = testing::fileContents(DeviceBook::filePath());
        // Compact JSON has no newline at all.
        QVERIFY(!json.contains('\n'));
        const QJsonArray array = QJsonDocument::fromJson(json).array();
        QCOMPARE(array.size(), 2);
        const QJsonObject firstJson = array[0].toObject();
        // QJsonObject keys come back sorted. Optional fields that were never set are absent from
        // the file.
        QCOMPARE(firstJson.keys(), (QStringList{"dateAdded", "deviceID", "id", "name"}));
        QCOMPARE(firstJson["id"].toString(), firstJson["id"].toString().toUpper());
        const double now = RemoteDevice::secondsSinceReference(QDateTime::currentDateTimeUtc());
        // dateAdded is checked against the current time within a minute rather than exactly.
        QVERIFY(qAbs(firstJson["dateAdded"].toDouble() - now) < 60);
        QCOMPARE(array[1].toObject()["wakeEvery"].toInt(), 30);

        DeviceBook reloaded;
        reloaded.load();
        QCOMPARE(reloaded.devices(), book.devices());
        QCOMPARE(reloaded.devices()[0].displayID(), first_.left(3) + " " + first_.mid(3, 3) + " " + first_.right(3));
    }

    void invalidIDStoresNothing()
    {
        DeviceBook book;
        // Raising the last digit by one, mod 10, breaks the check digit; "12345678" is one digit
        // short.
        const QString wrongCheckDigit = first_.left(8) + QString::number((first_.back().digitValue() + 1) % 10);
        QVERIFY(!book.add("x", wrongCheckDigit, "111222"));
        QVERIFY(!book.add("x", "12345678", "111222"));
        QVERIFY(book.devices().isEmpty());
        QVERIFY(!QFile::exists(DeviceBook::filePath()));
        // The support folder has no files at all: an invalid ID returns before any passcode secret
        // is written.
        QCOMPARE(QDir(Folders::support()).entryList(QDir::Files).size(), 0);
    }

    void addingAnExistingMachine()
    {
        DeviceBook book;
        const auto original = book.add("Nhà", first_, "111222");
        // The file is deleted so the assert at 694 can show that re-adding writes the book again.
        QFile::remove(DeviceBook::filePath());
        const auto again = book.add(QString(), first_, QString());
        QCOMPARE(again->id, original->id);
        QCOMPARE(again->name, QStringLiteral("Nhà"));
        QCOMPARE(book.devices().size(), 1);
        QVERIFY(QFile::exists(DeviceBook::filePath())); // still saved
        QVERIFY(!book.rememberedPasscode(first_));     // empty passcode forgets the old one
        QCOMPARE(book.add("Mới", first_, "333444")->name, QStringLiteral("Mới"));
    }

    // A refused code stays remembered and marked, in the file too, until a code is stored again or
    // a dial confirms one; a confirmed code replaces the remembered one, for saved machines only.
    void refusedAndConfirmedCodes()
    {
        DeviceBook book;
        book.add("Nhà", first_, "111222");
        QSignalSpy changes(&book, &DeviceBook::devicesChanged);
        book.markCodeRefused(first_);
        // The second mark changes nothing, so only one signal fires.
        book.markCodeRefused(first_);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(*book.rememberedPasscode(first_), QStringLiteral("111222"));
        QVERIFY(testing::fileContents(DeviceBook::filePath()).contains(R"("codeRefused":true)"));
        DeviceBook reloaded;
        reloaded.load();
        QVERIFY(reloaded.devices().front().codeRefused);

        // An empty passcode deletes the secret but leaves the mark; a real code clears it, and a
        // false flag is left out of the file.
        book.rememberPasscode(QString(), first_);
        QVERIFY(book.devices().front().codeRefused); // no code is no cure
        book.rememberPasscode("333 444", first_);
        QVERIFY(!book.devices().front().codeRefused);
        QVERIFY(!testing::fileContents(DeviceBook::filePath()).contains("codeRefused"));

        book.markCodeRefused(first_);
        book.confirmPasscode("555666", first_);
        QCOMPARE(*book.rememberedPasscode(first_), QStringLiteral("555666"));
        QVERIFY(!book.devices().front().codeRefused);

        // second_ is not in the book, so neither confirming nor marking stores anything for it.
        book.confirmPasscode("777888", second_);
        book.markCodeRefused(second_);
        QVERIFY(!book.rememberedPasscode(second_)); // not a saved machine
        QCOMPARE(book.devices().size(), 1);
    }

    void removingForgetsPasscodeAndPinnedKey()
    {
        UserDefaults& defaults = UserDefaults::standard();
        DeviceBook book(defaults);
        const auto device = book.add("A", first_, "111222");
        book.add("B", second_, "333444");
        const QString pin = *StreamSecurity::pinnedKeyName(first_);
        // A value is stored under the pinned-key name so that removal can be seen to delete it.
        defaults.setValue(pin, QByteArray(32, 'k'));

        book.remove(device->id);
        QCOMPARE(book.devices().size(), 1);
        QVERIFY(!book.rememberedPasscode(first_));
        QVERIFY(!defaults.contains(pin));
        QCOMPARE(*book.rememberedPasscode(second_), QStringLiteral("333444"));

        // Removing an unknown id still saves, so the file comes back.
        QFile::remove(DeviceBook::filePath());
        book.remove(QUuid::createUuid());
        QVERIFY(QFile::exists(DeviceBook::filePath()));
        QCOMPARE(book.devices().size(), 1);
    }

    void wakeInfoIsWrittenOnlyWhenItChanges()
    {
        DeviceBook book;
        book.add("A", first_, "111222");
        QFile::remove(DeviceBook::filePath());
        // With no wakeEvery stored, reporting 0 is a change; the same report again, or one for an
        // unsaved machine, writes nothing.
        book.updateWakeInfo("a1:b2:c3:d4:e5:f6", "192.0.2.8", 0, first_); // absent wakeEvery: a change
        QVERIFY(QFile::exists(DeviceBook::filePath()));
        QFile::remove(DeviceBook::filePath());
        book.updateWakeInfo("a1:b2:c3:d4:e5:f6", "192.0.2.8", 0, first_);
        book.updateWakeInfo("a1:b2:c3:d4:e5:f6", "192.0.2.8", 0, second_);
        QVERIFY(!QFile::exists(DeviceBook::filePath()));
    }

    void wakeOutcomes()
    {
        DeviceBook book(UserDefaults::standard(), recorder());
        book.add("A", first_, "111222");
        QVERIFY(!book.wakeOnLAN(first_)); // no hardware address yet
        QVERIFY(wake_.calls.isEmpty());
        QVERIFY(!book.devices()[0].canWakeOnLAN());

        // An empty lanIP is stored, so the call at 781 gets one empty extra target.
        book.updateWakeInfo("a1:b2:c3:d4:e5:f6", "", 0, first_);
        wake_.answer = 0;
        QVERIFY(!book.wakeOnLAN(first_));
        wake_.answer = 4;
        QVERIFY(book.wakeOnLAN(first_));
        QCOMPARE(wake_.calls.size(), 2);
        QCOMPARE(wake_.calls[1].first, QStringLiteral("a1:b2:c3:d4:e5:f6"));
        QCOMPARE(wake_.calls[1].second, QStringList{QString()}); // present but empty is still passed
        QVERIFY(!book.devices()[0].canWakeOnLAN());
        QVERIFY(!book.wakeOnLAN(second_));
    }

    void loadRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("loaded");
        // A partial object without its closing brace; each row appends optional fields and then
        // closes it.
        const QByteArray ok = R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"A","deviceID":"1","dateAdded":1.5)";
        QTest::newRow("lower-case id, no optionals") << ok + "}" << 1;
        QTest::newRow("null optionals") << ok + R"(,"mac":null,"lanIP":null,"wakeEvery":null})" << 1;
        QTest::newRow("all optionals") << ok + R"(,"mac":"m","lanIP":"l","wakeEvery":15,"codeRefused":true})" << 1;
        // A codeRefused that is not a boolean still loads, unlike a mac that is a number or a
        // fractional wakeEvery.
        QTest::newRow("codeRefused not a flag") << ok + R"(,"codeRefused":"yes"})" << 1;
        QTest::newRow("no dateAdded") << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"A","deviceID":"1"})") << 0;
        QTest::newRow("deviceID a number") << QByteArray(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"A","deviceID":1,"dateAdded":1})") << 0;
        QTest::newRow("id not a UUID") << QByteArray(R"({"id":"nope","name":"A","deviceID":"1","dateAdded":1})") << 0;
        QTest::newRow("mac a number") << ok + R"(,"mac":5})" << 0;
        QTest::newRow("wakeEvery a fraction") << ok + R"(,"wakeEvery":1.5})" << 0;
        // Rows with 0 make the whole file rejected, so the book starts empty.
        QTest::newRow("not an object") << QByteArray("7") << 0;
    }

    void loadRules()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, loaded);
        const QByteArray file = "[" + json + "]";
        QDir().mkpath(Folders::support());
        writeBook(file);
        DeviceBook book;
        book.load();
        QCOMPARE(book.devices().size(), qsizetype(loaded));
        if (loaded == 0) {
            // The damaged file is kept aside before the next save, not overwritten.
            book.add("A", first_, QString());
            QCOMPARE(testing::fileContents(DeviceBook::filePath() + ".bad"), file);
            QCOMPARE(QJsonDocument::fromJson(testing::fileContents(DeviceBook::filePath())).array().size(), 1);
        }
    }

    void garbageFilesGiveAnEmptyBook_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("[{\"id\":");
        QTest::newRow("binary") << QByteArray("\x00\xff\x13garbage", 10);
        QTest::newRow("object") << QByteArray("{}");
        // Each row is a file that must not load; the asserts check it gives an empty book and
        // stays untouched, since load never writes.
        QTest::newRow("deep nesting") << QByteArray(100000, '[');
    }

    void garbageFilesGiveAnEmptyBook()
    {
        QFETCH(QByteArray, bytes);
        QDir().mkpath(Folders::support());
        writeBook(bytes);
        DeviceBook book;
        book.load();
        QVERIFY(book.devices().isEmpty());
        QCOMPARE(testing::fileContents(DeviceBook::filePath()), bytes); // untouched until a save
    }
};

QTEST_GUILESS_MAIN(DeviceBookTest)
#include "device_book_test.moc"
