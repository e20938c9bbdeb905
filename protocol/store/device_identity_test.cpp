/*
 * Tests DeviceIdentity against a real secret store placed in a temporary folder. It covers file
 * names and modes, first creation and reload, how stored passcodes and IDs are taken, the unbiased
 * draw, and what happens to undecodable, unreadable and unwritable secrets. The helpers write raw
 * bytes past the store, turn a secret into an unreadable folder, build a valid ID and block all
 * file growth. Each test starts with the data folder removed, so no secret carries over from one
 * test to the next.
 */
#include "protocol/store/device_identity.h"

#include "base/folders.h"
#include "base/testing/files.h"
#include "protocol/session/stream_security.h"
#include "protocol/store/secret_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace ryn;

namespace {

void put(const QString& key, const QByteArray& bytes)
{
    QDir().mkpath(Folders::support());
    // Writes the bytes straight to the store's path, bypassing SecretStore::write, so tests can
    // plant damaged or unusual content.
    QFile file(SecretStore::pathFor(key));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A secret the system cannot read: a folder where the file should be.
void makeUnreadable(const QString& key)
{
    QFile::remove(SecretStore::pathFor(key));
    // A folder at the file's path is what unreadableSecretsAreNeverReplaced relies on to get an
    // unreadable status rather than a missing one.
    QVERIFY(QDir().mkpath(SecretStore::pathFor(key)));
}

QString validID()
{
    // Eight digits plus their Luhn check digit: the nine-digit form that adoptServerID accepts.
    return QStringLiteral("12345678") + QString::number(StreamSecurity::luhnCheckDigit(u"12345678"));
}

// Files cannot grow while it lives, so every write of a secret fails.
struct NoFileGrowth {
    rlimit saved{};
    NoFileGrowth()
    {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // test process.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit none = saved;
        none.rlim_cur = 0;
        // A soft limit of zero bytes means any write that grows a file fails. The destructor puts
        // the saved limits back.
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileGrowth() { setrlimit(RLIMIT_FSIZE, &saved); }
};

} // namespace

class DeviceIdentityTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

private slots:
    void initTestCase()
    {
        // Points the XDG data and state folders into the temporary directory before any test
        // touches the store.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home_.path() + "/data"));
        qputenv("XDG_STATE_HOME", QFile::encodeName(home_.path() + "/state"));
    }

    // Removing the data folder gives each test an empty store.
    void init() { QDir(home_.path() + "/data").removeRecursively(); }

    void secretFilesArePrivateAndEmptyMeansAbsent()
    {
        // A key containing a slash is stored under a file name with an underscore and the .secret
        // suffix.
        DeviceIdentity::writeSecret("482913", "ryndo/odd key");
        const QString path = SecretStore::pathFor("ryndo/odd key");
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("ryndo_odd key.secret"));
        // The support folder is open only to its owner (0700), and each secret file only to its
        // owner for reading and writing (0600).
        QCOMPARE(testing::fileMode(Folders::support()), mode_t(0700));
        QCOMPARE(testing::fileMode(path), mode_t(0600));
        QCOMPARE(testing::fileContents(path), QByteArray("482913"));
        QCOMPARE(*DeviceIdentity::readSecret("ryndo/odd key"), QStringLiteral("482913"));

        // An empty value deletes the file and leaves no temporary file behind.
        DeviceIdentity::writeSecret(QString(), "ryndo/odd key");
        QVERIFY(!QFile::exists(path));
        QVERIFY(!DeviceIdentity::readSecret("ryndo/odd key"));
        QCOMPARE(QDir(Folders::support()).entryList(QDir::Files).size(), 0); // no temporary left behind

        // Content that readSecret cannot take as a string reads as absent.
        put("ryndo.bad", "\xff\xfe");
        QVERIFY(!DeviceIdentity::readSecret("ryndo.bad"));
    }

    void freshIdentityIsCreatedOnceAndReloaded()
    {
        DeviceIdentity identity;
        identity.loadOrCreate();
        QCOMPARE(identity.passcode().size(), 6);
        QVERIFY(!StreamSecurity::isWeakPasscode(identity.passcode()));
        QCOMPARE(identity.id(), QString());
        QCOMPARE(identity.tag(), 0);
        const QByteArray signing = testing::fileContents(SecretStore::pathFor(DeviceIdentity::signingKeyName));
        // 44 base64 characters hold 32 raw bytes with padding: 4 × ceil(32 / 3) = 44.
        QCOMPARE(signing.size(), 44);

        const QFileInfo before(SecretStore::pathFor(DeviceIdentity::passcodeKey));
        QSignalSpy changes(&identity, &DeviceIdentity::passcodeChanged);
        // A second load of the same files must not emit passcodeChanged, and must not rewrite the
        // passcode or the key.
        identity.loadOrCreate();
        QCOMPARE(changes.count(), 0);
        QCOMPARE(QFileInfo(SecretStore::pathFor(DeviceIdentity::passcodeKey)).lastModified(), before.lastModified());
        QCOMPARE(testing::fileContents(SecretStore::pathFor(DeviceIdentity::signingKeyName)), signing);

        DeviceIdentity reloaded;
        reloaded.loadOrCreate();
        QCOMPARE(reloaded.passcode(), identity.passcode());
        // A fresh object reading the same files gets the same passcode and the same signing key.
        QCOMPARE(reloaded.signingKey()->publicKey(), identity.signingKey()->publicKey());
    }

    void storedPasscodesAreUsedAsStored_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("redrawn");
        QTest::addColumn<QString>("grouped");
        QTest::newRow("six digits") << QByteArray("482913") << false << "482 913";
        // A stored code is used as stored even when it is short. Only a missing code is drawn.
        QTest::newRow("two digits kept") << QByteArray("42") << false << "42";
        // An empty file counts as missing, so a code is drawn and written back.
        QTest::newRow("empty file is missing") << QByteArray() << true << "";
    }

    void storedPasscodesAreUsedAsStored()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, redrawn);
        QFETCH(QString, grouped);
        put(DeviceIdentity::passcodeKey, stored);
        DeviceIdentity identity;
        identity.loadOrCreate();
        if (redrawn) {
            QCOMPARE(identity.passcode().size(), 6);
            QCOMPARE(testing::fileContents(SecretStore::pathFor(DeviceIdentity::passcodeKey)), identity.passcode().toUtf8());
        } else {
            QCOMPARE(identity.passcode(), QString::fromUtf8(stored));
            QCOMPARE(identity.groupedPasscode(), grouped);
        }
    }

    void storedIDs_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("nine digits") << validID().toLatin1() << validID();
        QTest::newRow("markup around them") << "<b>" + validID().toLatin1() + "</b>" << QString();
        // Digits grouped with spaces are not exactly an ID, so they load as none and the tag
        // follows.
        QTest::newRow("grouped") << QByteArray("123 456 782") << QString();
    }
    // An ID kept by an earlier version with text around its digits is no ID.
    void storedIDs()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, loaded);
        // Creating the key first keeps the next load from making a new key, which would clear the
        // planted ID.
        DeviceIdentity().loadOrCreate(); // the key the ID belongs to
        put(DeviceIdentity::idKey, stored);
        DeviceIdentity identity;
        identity.loadOrCreate();
        QCOMPARE(identity.id(), loaded);
        QCOMPARE(identity.tag(), StreamSecurity::tagForID(loaded));
    }

    void drawingRejectsBiasAndWeakCodes()
    {
        const auto forNumber = [](quint64 n) {
            __extension__ using Wide = unsigned __int128;
            // Mid-way inside n's slice of the 64-bit range, far from the rejected sliver.
            return quint64(((Wide(n) << 64) + (Wide(1) << 63)) / 1000000u);
        };
        // 0 falls in the rejected sliver, 123456 is weak, 4321 keeps its leading zeros.
        QList<quint64> script = {0, forNumber(123456), forNumber(4321)};
        const QString code = DeviceIdentity::drawPasscode([&] { return script.takeFirst(); });
        QCOMPARE(code, QStringLiteral("004321"));
        // An empty script shows that exactly three draws were made.
        QVERIFY(script.isEmpty());
    }

    void undecodableKeyIsKeptAsideAndReplaced()
    {
        DeviceIdentity identity;
        identity.loadOrCreate();
        identity.adoptServerID(validID());
        QCOMPARE(identity.tag(), 678);
        const QByteArray old = testing::fileContents(SecretStore::pathFor(DeviceIdentity::signingKeyName));
        // A trailing newline makes the stored key fail to decode, so signingKey must move it aside
        // and make a new key.
        put(DeviceIdentity::signingKeyName, old + "\n");

        QSignalSpy tagChanges(&identity, &DeviceIdentity::tagChanged);
        const auto key = identity.signingKey();
        QVERIFY(key);
        QVERIFY(key->raw().toBase64() != old);
        QCOMPARE(testing::fileContents(SecretStore::pathFor(DeviceIdentity::signingKeyName)), key->raw().toBase64());
        // The old content is kept beside the key file under a .bad suffix.
        QCOMPARE(testing::fileContents(SecretStore::pathFor(DeviceIdentity::signingKeyName) + ".bad"), old + "\n");
        QCOMPARE(identity.id(), QString());
        QCOMPARE(identity.tag(), 0);
        // The new key clears the adopted ID. The tag goes from 678 to 0 in a single change, and
        // the ID file is removed.
        QCOMPARE(tagChanges.count(), 1);
        QVERIFY(!QFile::exists(SecretStore::pathFor(DeviceIdentity::idKey)));
    }

    void unreadableSecretsAreNeverReplaced()
    {
        DeviceIdentity identity;
        identity.loadOrCreate();
        identity.adoptServerID(validID());
        const QString passcode = identity.passcode();

        makeUnreadable(DeviceIdentity::signingKeyName);
        makeUnreadable(DeviceIdentity::passcodeKey);
        // While the key path is a folder, signingKey returns nothing instead of making a new key.
        QVERIFY(!identity.signingKey());
        // Reloading keeps the passcode and the ID already in memory, and leaves both folders in
        // place.
        identity.loadOrCreate();
        QCOMPARE(identity.passcode(), passcode);
        QCOMPARE(identity.id(), validID());
        QVERIFY(QFileInfo(SecretStore::pathFor(DeviceIdentity::signingKeyName)).isDir());
        QVERIFY(QFileInfo(SecretStore::pathFor(DeviceIdentity::passcodeKey)).isDir());

        // A process that starts while the code cannot be read still has one, kept in memory only.
        DeviceIdentity starting;
        // A new object has no code in memory, so it draws one, but it must not replace the folder.
        starting.loadOrCreate();
        QCOMPARE(starting.passcode().size(), 6);
        QVERIFY(QFileInfo(SecretStore::pathFor(DeviceIdentity::passcodeKey)).isDir());
    }

    void anUnsavedNewKeyStaysTheOneIdentityOfTheProcess()
    {
        DeviceIdentity identity;
        QByteArray first;
        {
            NoFileGrowth limit;
            // The key file cannot be written here, so the key is held in unsavedKey_ and the
            // second call returns that same key.
            first = identity.signingKey()->publicKey();
            QCOMPARE(identity.signingKey()->publicKey(), first);
        }
        QVERIFY(!QFile::exists(SecretStore::pathFor(DeviceIdentity::signingKeyName)));
        // With the limit lifted the file is still missing, so signingKey writes the held key
        // rather than making another one.
        QCOMPARE(identity.signingKey()->publicKey(), first); // written now
        QVERIFY(QFile::exists(SecretStore::pathFor(DeviceIdentity::signingKeyName)));
        DeviceIdentity other;
        // Another object reads the key just written, so both agree on one identity.
        QCOMPARE(other.signingKey()->publicKey(), first);
    }

    void adoptingAnID_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("valid") << validID() << true;
        // A check digit one off from the correct one is refused.
        QTest::newRow("bad check digit") << "12345678" + QString::number((StreamSecurity::luhnCheckDigit(u"12345678") + 1) % 10) << false;
        QTest::newRow("eight digits") << "12345678" << false;
        QTest::newRow("markup around the digits") << "<img src=\"http://127.0.0.1:9/b\">" + validID() << false;
        QTest::newRow("bold digits") << "<b>" + validID() + "</b>" << false;
        QTest::newRow("grouped") << validID().left(3) + " " + validID().mid(3, 3) + " " + validID().right(3) << false;
        QTest::newRow("a line break after") << validID() + "\n" << false;
        // Digits outside ASCII are refused even though they are digits.
        QTest::newRow("Arabic-Indic digits")
            << QString::fromUtf16(u"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0662") << false;
    }

    // An ID is taken only as exactly its 9 ASCII digits: whatever comes around them is not stored,
    // shown or logged as this machine's ID.
    void adoptingAnID()
    {
        QFETCH(QString, offered);
        QFETCH(bool, adopted);
        DeviceIdentity identity;
        QSignalSpy idChanges(&identity, &DeviceIdentity::idChanged);
        identity.adoptServerID(offered);
        QCOMPARE(identity.id(), adopted ? offered : QString());
        QCOMPARE(QFile::exists(SecretStore::pathFor(DeviceIdentity::idKey)), adopted);
        if (!adopted)
            return;
        QCOMPARE(identity.groupedID(), offered.left(3) + " " + offered.mid(3, 3) + " " + offered.right(3));
        QFile::remove(SecretStore::pathFor(DeviceIdentity::idKey));
        // The file was removed just before, so its absence after the call shows that adoptServerID
        // wrote nothing for an ID it already holds.
        identity.adoptServerID(offered); // the same ID again writes nothing
        QVERIFY(!QFile::exists(SecretStore::pathFor(DeviceIdentity::idKey)));
        // Only the first adoption emits idChanged.
        QCOMPARE(idChanges.count(), 1);
    }
};

QTEST_GUILESS_MAIN(DeviceIdentityTest)
#include "device_identity_test.moc"
