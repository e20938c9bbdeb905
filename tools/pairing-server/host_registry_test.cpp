// The registry's bindings in a real binding store on disk: what is written and when, how unused
// bindings go, and how the earlier JSON file is moved into the store.
#include "tools/pairing-server/host_registry.h"

#include "base/testing/files.h"
#include "base/testing/temporary_stream_log.h"
#include "platform/crypto/ed25519.h"
#include "tools/pairing-server/sqlite_database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn;
using namespace ryn::pairing_server;
using namespace std::chrono_literals;

namespace {

constexpr qint64 start = 1'700'000'000'000; // ms since 1970
constexpr std::chrono::milliseconds unused = 180 * 24h;
constexpr std::chrono::milliseconds seenStep = 24h;

QByteArray newKey()
{
    return crypto::Ed25519PrivateKey::generate().publicKey();
}

QString idOf(const std::variant<QString, HostRegistry::Refusal>& claim)
{
    return claim.index() == 0 ? std::get<QString>(claim) : QStringLiteral("(refused)");
}

// A connection of the test's own to the store's file.
SqliteDatabase reader(const QString& path)
{
    auto opened = SqliteDatabase::open(path);
    if (const auto* error = std::get_if<QString>(&opened))
        qFatal("%s", qPrintable(*error));
    return std::get<SqliteDatabase>(std::move(opened));
}

// PRAGMA data_version of the reader: it changes whenever another connection commits.
qint64 commitsSeenBy(SqliteDatabase& database)
{
    return database.number("PRAGMA data_version").value_or(-1);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class HostRegistryTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    QTemporaryDir folder_;

    QString path(const QString& name) const { return folder_.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(log_.start());
        QVERIFY(folder_.isValid());
    }

    // The store lies in a folder of its own, private to the user, in WAL mode.
    void aNewStoreIsPrivateAndInWalMode()
    {
        const QString file = path(QStringLiteral("private/state/bindings.db"));
        HostRegistry registry(file, unused, seenStep);
        QVERIFY(!registry.load());
        QVERIFY(std::holds_alternative<QString>(registry.claim(newKey(), QString(), start)));
        QVERIFY(registry.save());
        QCOMPARE(testing::fileMode(path(QStringLiteral("private/state"))), mode_t(0700));
        QCOMPARE(testing::fileMode(file), mode_t(0600));
        QCOMPARE(testing::fileMode(file + QStringLiteral("-wal")), mode_t(0600));
        SqliteDatabase database = reader(file);
        QCOMPARE(database.text("PRAGMA journal_mode"), QStringLiteral("wal"));
    }

    // After a key's first registration, only what changes is written: the same key again, or its
    // pings, write nothing until a day has passed since its time was last written.
    void onlyWhatChangedIsWritten_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<qint64>("after"); // ms
        QTest::addColumn<bool>("writes");
        QTest::newRow("the same key at once") << "same key" << qint64(0) << false;
        QTest::newRow("the same key within a day") << "same key" << qint64(23 * 3600 * 1000) << false;
        QTest::newRow("its ping within a day") << "ping" << qint64(23 * 3600 * 1000) << false;
        QTest::newRow("the same key a day later") << "same key" << qint64(24 * 3600 * 1000) << true;
        QTest::newRow("its ping a day later") << "ping" << qint64(24 * 3600 * 1000) << true;
        QTest::newRow("another key") << "another key" << qint64(0) << true;
    }
    void onlyWhatChangedIsWritten()
    {
        QFETCH(QString, then);
        QFETCH(qint64, after);
        QFETCH(bool, writes);
        const QString file = path(QStringLiteral("changes-%1.db").arg(QTest::currentDataTag()));
        HostRegistry registry(file, unused, seenStep);
        QVERIFY(!registry.load());
        const QByteArray key = newKey();
        const QString id = idOf(registry.claim(key, QString(), start));
        QVERIFY(registry.save());
        SqliteDatabase database = reader(file);
        const qint64 before = commitsSeenBy(database);

        if (then == u"same key")
            QCOMPARE(idOf(registry.claim(key, id, start + after)), id);
        else if (then == u"ping")
            registry.noteSeen(id, start + after);
        else
            QVERIFY(idOf(registry.claim(newKey(), QString(), start + after)) != id);
        QVERIFY(registry.save());
        QCOMPARE(commitsSeenBy(database) != before, writes);
    }

    // A key not seen for the limit loses its binding, which no longer holds its ID; a key seen
    // within the limit, or registered now, keeps it.
    void unusedBindingsAreForgotten_data()
    {
        QTest::addColumn<qint64>("sinceSeen"); // ms
        QTest::addColumn<bool>("registeredNow");
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("seen at the limit") << qint64(1000) << false << false;
        QTest::newRow("not seen past the limit") << qint64(1001) << false << true;
        QTest::newRow("registered now, not seen past the limit") << qint64(1001) << true << false;
    }
    void unusedBindingsAreForgotten()
    {
        QFETCH(qint64, sinceSeen);
        QFETCH(bool, registeredNow);
        QFETCH(bool, forgotten);
        const QString file = path(QStringLiteral("unused-%1.db").arg(QTest::currentDataTag()));
        const QByteArray key = newKey();
        QString id;
        {
            HostRegistry registry(file, 1000ms, 1ms);
            QVERIFY(!registry.load());
            id = idOf(registry.claim(key, QString(), start));
            if (registeredNow)
                registry.attach(id, 1, HostContact{});
            // A new key makes room first.
            QVERIFY(idOf(registry.claim(newKey(), QString(), start + sinceSeen)) != id);
            QCOMPARE(registry.isKnown(id), !forgotten);
        }
        HostRegistry reopened(file, 1000ms, 1ms);
        QVERIFY(!reopened.load());
        QCOMPARE(reopened.isKnown(id), !forgotten);
        const QString claimedByAnother = idOf(reopened.claim(newKey(), id, start + sinceSeen));
        QCOMPARE(claimedByAnother == id, forgotten);
    }

    // The bindings of the earlier JSON file move into the store that takes its place, the file
    // kept beside it, private to the user and never over an earlier copy; another key is refused
    // their IDs as before. An entry that would hand a bound ID or key to another is left out, and
    // the log says so.
    void theEarlierFileIsMovedIntoTheStore_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("one binding") << "one";
        QTest::newRow("an ID listed again with another key") << "id twice";
        QTest::newRow("a key listed again under another ID") << "key twice";
        QTest::newRow("an earlier copy beside it") << "copy";
    }

    void theEarlierFileIsMovedIntoTheStore()
    {
        QFETCH(QString, shape);
        const QString file = path(QStringLiteral("bindings-%1.json").arg(QTest::currentDataTag()));
        const QByteArray key = newKey();
        const QByteArray other = newKey();
        const auto entry = [](const QString& id, const QByteArray& pub) {
            return QJsonObject{{"id", id}, {"pub", QString::fromLatin1(pub.toBase64())}};
        };
        QJsonArray hosts{entry("123456782", key), entry("123456789", key)}; // a wrong check digit
        if (shape == u"id twice")
            hosts << entry("123456782", other);
        if (shape == u"key twice")
            hosts << entry("555555556", key);
        const QByteArray earlier = QJsonDocument(QJsonObject{{"v", 1}, {"hosts", hosts}}).toJson();
        QVERIFY(writeFile(file, earlier));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        const QString firstCopy = file + QStringLiteral(".v1.json");
        if (shape == u"copy")
            QVERIFY(writeFile(firstCopy, "an earlier copy"));
        const QString copy = shape == u"copy" ? file + QStringLiteral(".v1.2.json") : firstCopy;
        {
            HostRegistry registry(file, unused, seenStep);
            QVERIFY(!registry.load());
            QCOMPARE(registry.find(QStringLiteral("123456782"))->publicKey, key);
            QVERIFY(!registry.isKnown(QStringLiteral("123456789")));
            QVERIFY(!registry.isKnown(QStringLiteral("555555556")));
        }
        QVERIFY(testing::fileContents(file).startsWith(QByteArray("SQLite format 3\0", 16)));
        QCOMPARE(testing::fileContents(copy), earlier);
        QCOMPARE(testing::fileMode(copy), mode_t(0600));
        if (shape == u"copy")
            QCOMPARE(testing::fileContents(firstCopy), QByteArray("an earlier copy"));
        QVERIFY(log_.contents().contains(QStringLiteral("chuyển 1 ràng buộc từ tệp JSON sang kho ") + file));
        if (shape == u"id twice")
            QVERIFY(log_.contents().contains(QStringLiteral("ID 123456782 có thêm một khoá khác")));
        if (shape == u"key twice")
            QVERIFY(log_.contents().contains(QStringLiteral("khoá của ID 123456782 có thêm dưới ID 555555556")));

        HostRegistry reopened(file, unused, seenStep);
        QVERIFY(!reopened.load());
        QCOMPARE(idOf(reopened.claim(other, QStringLiteral("123456782"), start)), QStringLiteral("(refused)"));
        QCOMPARE(idOf(reopened.claim(key, QString(), start)), QStringLiteral("123456782"));
    }

    // Whatever else lies at the path is refused with the path named, and left as it was.
    void otherFilesAreRefusedUntouched_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("other JSON") << QByteArray("{\"v\": 1, \"users\": []}");
        QTest::newRow("binary") << QByteArray("\x7f" "ELF\x02\x01\x01", 7);
        QTest::newRow("another program's database") << QByteArray();
    }
    void otherFilesAreRefusedUntouched()
    {
        QFETCH(QByteArray, contents);
        const QString file = path(QStringLiteral("other-%1").arg(QTest::currentDataTag()));
        if (contents.isEmpty()) {
            SqliteDatabase other = reader(file);
            QVERIFY(other.exec("CREATE TABLE notes (text TEXT)"));
        } else {
            QVERIFY(writeFile(file, contents));
        }
        const QByteArray before = testing::fileContents(file);
        HostRegistry registry(file, unused, seenStep);
        const auto error = registry.load();
        QVERIFY(error && error->contains(file));
        QCOMPARE(testing::fileContents(file), before);
        QVERIFY(!QFile::exists(file + QStringLiteral(".v1.json")));
    }
};

QTEST_GUILESS_MAIN(HostRegistryTest)
#include "host_registry_test.moc"
