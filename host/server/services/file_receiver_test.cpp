/*
 * Tests FileReceiver and ReceivedFileName on a real file system, in a temporary root whose
 * home/a/Downloads is set up as the download folder. After each case the whole home tree is read
 * back, so any stray file, followed link or leftover temporary file fails the comparison. init
 * wipes the home folder before each test, so each test starts without a download folder and the
 * receiver has to make it. Log lines are checked in a captured stream log, mostly from an offset
 * taken when the test began.
 */
#include "host/server/services/file_receiver.h"
#include "host/server/services/received_file_name.h"

#include "base/testing/files.h"
#include "base/testing/temporary_stream_log.h"
#include "platform/crypto/hash.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>


using namespace ryn;

namespace {

// Piece size receive() feeds data in, so larger inputs arrive as several fileData messages.
constexpr qsizetype chunkSize = 262144;

QByteArray startPayload(const QString& name, std::optional<qint64> size)
{
    // With no size the key is left out, which the receiver refuses.
    QJsonObject object {{QStringLiteral("name"), name}};
    if (size)
        object.insert(QStringLiteral("size"), double(*size));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QString> receive(FileReceiver& receiver, const QString& name, const QByteArray& bytes)
{
    // Announces the exact byte count, so a complete send always matches what was declared.
    receiver.beginFileReceive(startPayload(name, bytes.size()));
    for (qsizetype at = 0; at < bytes.size(); at += chunkSize)
        receiver.receiveFileData(bytes.mid(at, chunkSize));
    // An empty end payload means the file is complete.
    return receiver.finishFileReceive({});
}

QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The same seed always gives the same bytes.
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

class FileReceiverTest : public QObject {
    Q_OBJECT

    test::TemporaryStreamLog log_;
    QTemporaryDir root_;
    QString downloads_;

    // Every file and link below the home folder, relative to it.
    QStringList homeTree() const { return testing::treeBelow(root_.filePath(QStringLiteral("home"))); }

    // Paths from homeTree() are relative to home, hence the "a/" prefix.
    QString inDownloads(const QString& name) const { return QStringLiteral("a/Downloads/") + name; }

private slots:
    void initTestCase()
    {
        QVERIFY(log_.start());
        QVERIFY(root_.isValid());
        // The download folder is where the desktop's user folders say, deep enough that a name
        // climbing out of it would land in a folder the test watches.
        downloads_ = root_.filePath(QStringLiteral("home/a/Downloads"));
        QVERIFY(testing::useDownloadFolder(downloads_, root_.filePath(QStringLiteral("config"))));
    }

    void init()
    {
        // The download folder goes too, so each test sees it made afresh by the receiver.
        QDir(root_.filePath(QStringLiteral("home"))).removeRecursively();
    }

    void aFileArrivesPrivateAndUnderItsOwnName()
    {
        FileReceiver receiver;
        const QByteArray bytes = noise(700000, 1);
        receiver.beginFileReceive(startPayload(QStringLiteral("report.pdf"), bytes.size()));
        // The download folder was made, and the file is written to a hidden private file there.
        QVERIFY(receiver.incoming());
        const QString temporary = downloads_ + QLatin1Char('/') + receiver.incoming()->tempName;
        QVERIFY(receiver.incoming()->tempName.startsWith(QStringLiteral(".ryndo-")));
        // Checked while the file is still pending: the temporary file already exists with
        // owner-only access.
        QCOMPARE(testing::fileMode(temporary), mode_t(0600));
        receiver.receiveFileData(bytes);
        // One data message of all 700000 bytes; received counts them all.
        QCOMPARE(receiver.incoming()->received, bytes.size());
        QCOMPARE(receiver.finishFileReceive({}), QStringLiteral("report.pdf"));
        QVERIFY(!receiver.incoming());
        // Nothing else below home: the temporary file is gone after the rename.
        QCOMPARE(homeTree(), QStringList({"a", "a/Downloads", inDownloads("report.pdf")}));
        QVERIFY(testing::fileContents(downloads_ + QStringLiteral("/report.pdf")) == bytes);
        QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("nhận xong tệp \"report.pdf\" — 700000 byte")));
    }

    void aSentNameNeverLeavesTheFolder_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("stored");
        // The name ReceivedFileName stores under when nothing usable is left of the sent one.
        const QString fallback = ReceivedFileName::defaultName;
        QTest::newRow("climbing") << QStringLiteral("../../x") << QStringLiteral("x");
        QTest::newRow("climbing to a system file") << QStringLiteral("../../etc/x.txt") << QStringLiteral("x.txt");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << QStringLiteral("passwd");
        QTest::newRow("a folder") << QStringLiteral("dir/sub/") << QStringLiteral("sub");
        QTest::newRow("the root") << QStringLiteral("/") << fallback;
        QTest::newRow("only slashes") << QStringLiteral("///") << fallback;
        QTest::newRow("parent") << QStringLiteral("..") << fallback;
        QTest::newRow("ending in the parent") << QStringLiteral("x/..") << fallback;
        QTest::newRow("self") << QStringLiteral(".") << fallback;
        QTest::newRow("only dots") << QStringLiteral("....") << fallback;
        // 250 dots then 300 x's: once shortened to fit, only dots are left, which gives the
        // fallback.
        QTest::newRow("only dots once cut to fit") << QString(250, QLatin1Char('.')) + QString(300, QLatin1Char('x')) << fallback;
        QTest::newRow("empty") << QString() << fallback;
        // An embedded NUL gives the fallback, not "safe.txt".
        QTest::newRow("with NUL") << QStringLiteral("safe.txt") + QChar(0) + QStringLiteral("/../../x") << fallback;
        // A leading dot is kept: a hidden name stays hidden.
        QTest::newRow("a hidden name") << QStringLiteral(".profile") << QStringLiteral(".profile");
    }

    void aSentNameNeverLeavesTheFolder()
    {
        QFETCH(QString, sent);
        QFETCH(QString, stored);
        FileReceiver receiver;
        QCOMPARE(receive(receiver, sent, "contents"), stored);
        // Whatever was sent, exactly one file appears, directly inside Downloads.
        QCOMPARE(homeTree(), QStringList({"a", "a/Downloads", inDownloads(stored)}));
    }

    void aLinkPlantedAtTheTemporaryNameIsNeverFollowed()
    {
        // Beside a/Downloads under home, so any file written through a link shows in the checks
        // below.
        const QString outside = root_.filePath(QStringLiteral("home/outside"));
        QVERIFY(QDir().mkpath(outside));
        std::optional<DownloadFolder> folder = DownloadFolder::open(downloads_);
        QVERIFY(folder);
        // One link to a file that does not exist yet, one to a file that does.
        QVERIFY(QFile::link(outside + QStringLiteral("/new"), downloads_ + QStringLiteral("/.ryndo-a.part")));
        QVERIFY(QFile::link(outside + QStringLiteral("/old"), downloads_ + QStringLiteral("/.ryndo-b.part")));
        QFile old(outside + QStringLiteral("/old"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // createNew refuses both names because something exists there, whether or not the link's
        // target exists.
        QVERIFY(!folder->createNew(QStringLiteral(".ryndo-a.part")).isOpen());
        QVERIFY(!folder->createNew(QStringLiteral(".ryndo-b.part")).isOpen());
        // Neither link was followed: no file was created and the old contents are unchanged.
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/new")));
        QCOMPARE(testing::fileContents(outside + QStringLiteral("/old")), QByteArray("old"));
    }

    void aLinkPlantedAtTheFinalNameIsNeitherFollowedNorReplaced()
    {
        const QString outside = root_.filePath(QStringLiteral("home/outside"));
        QVERIFY(QDir().mkpath(outside) && QDir().mkpath(downloads_));
        QVERIFY(QFile::link(outside + QStringLiteral("/victim"), downloads_ + QStringLiteral("/x.txt")));
        FileReceiver receiver;
        // The link takes "x.txt", so the file is stored under the next number.
        QCOMPARE(receive(receiver, QStringLiteral("x.txt"), "payload"), QStringLiteral("x (2).txt"));
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/victim")));
        // The link itself stays in place, not replaced by the move.
        QVERIFY(QFileInfo(downloads_ + QStringLiteral("/x.txt")).isSymLink());
        QCOMPARE(testing::fileContents(downloads_ + QStringLiteral("/x (2).txt")), QByteArray("payload"));
    }

    void aTakenNameGetsTheNextNumberAndIsNeverReplaced()
    {
        QVERIFY(QDir().mkpath(downloads_));
        QFile existing(downloads_ + QStringLiteral("/report.pdf"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine");
        existing.close();
        FileReceiver receiver;
        // "report.pdf" exists, so the first file gets "report (2).pdf"; the second finds that
        // taken too and gets number 3.
        QCOMPARE(receive(receiver, QStringLiteral("report.pdf"), "one"), QStringLiteral("report (2).pdf"));
        QCOMPARE(receive(receiver, QStringLiteral("report.pdf"), "two"), QStringLiteral("report (3).pdf"));
        // A free name is used as sent, and only a second file with it is numbered.
        QCOMPARE(receive(receiver, QStringLiteral("notes"), "three"), QStringLiteral("notes"));
        QCOMPARE(receive(receiver, QStringLiteral("notes"), "four"), QStringLiteral("notes (2)"));
        QCOMPARE(testing::fileContents(downloads_ + QStringLiteral("/report.pdf")), QByteArray("mine"));
        QCOMPARE(testing::fileContents(downloads_ + QStringLiteral("/report (3).pdf")), QByteArray("two"));
        QCOMPARE(testing::fileContents(downloads_ + QStringLiteral("/notes (2)")), QByteArray("four"));
    }

    void candidateNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<QString>("candidate");
        QTest::newRow("first") << "report.pdf" << 0 << "report.pdf";
        QTest::newRow("second") << "report.pdf" << 1 << "report (2).pdf";
        // Only the last extension is split off: the number goes before ".gz", and attempt 2 gives
        // number 3.
        QTest::newRow("two extensions") << "archive.tar.gz" << 2 << "archive.tar (3).gz";
        QTest::newRow("no extension") << "notes" << 1 << "notes (2)";
        // A name that starts with its only dot has no extension, so the number goes at the end.
        QTest::newRow("hidden") << ".bashrc" << 1 << ".bashrc (2)";
        // The number is attempt + 1, so the last valid attempt gives 9999 and the next one gives
        // an empty name.
        QTest::newRow("the last number") << "a.b" << ReceivedFileName::highestNumber - 1 << "a (9999).b";
        QTest::newRow("past the last number") << "a.b" << ReceivedFileName::highestNumber << "";
    }

    void candidateNames()
    {
        QFETCH(QString, name);
        QFETCH(int, attempt);
        QFETCH(QString, candidate);
        QCOMPARE(ReceivedFileName::candidate(name, attempt), candidate);
    }

    void aNameTooLongForLinuxIsShortenedKeepingItsExtension()
    {
        // 200 characters of two bytes each: a fine name where names count UTF-16 units.
        const QString sent = QString(200, QChar(0x00E9)) + QStringLiteral(".txt");
        // 200 two-byte characters plus ".txt" make 404 bytes in UTF-8, which the test expects
        // sanitize to shorten.
        const QString name = ReceivedFileName::sanitize(sent);
        QVERIFY(name.endsWith(QStringLiteral(".txt")));
        QVERIFY(name.toUtf8().size() <= ReceivedFileName::maxBytes);
        // Room is left for the longest number suffix too.
        QVERIFY(ReceivedFileName::candidate(name, ReceivedFileName::highestNumber - 1).toUtf8().size()
                <= ReceivedFileName::maxBytes);
        FileReceiver receiver;
        QCOMPARE(receive(receiver, sent, "a"), name);
        // A second file of the same name gets the numbered candidate of the shortened name.
        QCOMPARE(receive(receiver, sent, "b"), ReceivedFileName::candidate(name, 1));
    }

    void theAnnouncedSizeIsCapped()
    {
        FileReceiver receiver;
        // One byte over the cap is refused on announcement; the log line shows 2147483649.
        receiver.beginFileReceive(startPayload(QStringLiteral("huge"), FileReceiver::defaultSizeCap + 1));
        QVERIFY(!receiver.incoming());
        // Data and an end with nothing pending are ignored.
        receiver.receiveFileData("ignored");
        QCOMPARE(receiver.finishFileReceive({}), std::nullopt);
        QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("từ chối nhận tệp \"huge\": khai 2147483649 byte, quá trần")));
        // A size equal to the cap is accepted.
        receiver.beginFileReceive(startPayload(QStringLiteral("just"), FileReceiver::defaultSizeCap));
        QVERIFY(receiver.incoming());
        QCOMPARE(receiver.incoming()->declaredSize, FileReceiver::defaultSizeCap);
        // Ending the session mid-file leaves nothing.
        receiver.closeIncomingFile(true);
        // Downloads exists, made by the accepted start, but the temporary file is gone.
        QCOMPARE(homeTree(), QStringList({"a", "a/Downloads"}));
    }

    // A start without a whole size of 0 or more, or that is not an object whose name is text, is
    // refused with its log line; what follows it is ignored.
    void startsThatAreRefused_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QString>("logged");
        const QString noSize = QStringLiteral("từ chối nhận tệp \"%1\": không khai cỡ hợp lệ");
        const QString malformed = QStringLiteral("từ chối nhận tệp: lời báo tệp không phải đối tượng JSON có tên là chuỗi");
        QTest::newRow("no size") << startPayload(QStringLiteral("unsaid"), std::nullopt) << noSize.arg("unsaid");
        // Negative sizes are refused with the same line as a missing one.
        QTest::newRow("a negative size") << startPayload(QStringLiteral("minus"), -5) << noSize.arg("minus");
        QTest::newRow("a fraction") << QByteArray(R"({"name": "half", "size": 12.5})") << noSize.arg("half");
        QTest::newRow("a size as text") << QByteArray(R"({"name": "text", "size": "10"})") << noSize.arg("text");
        // A name that is not a string gives the malformed line, which names no file.
        QTest::newRow("a name that is a number") << QByteArray(R"({"name": 7, "size": 1})") << malformed;
        QTest::newRow("an array") << QByteArray(R"(["x", 1])") << malformed;
        QTest::newRow("not JSON") << QByteArray("not json") << malformed;
    }
    void startsThatAreRefused()
    {
        QFETCH(QByteArray, start);
        QFETCH(QString, logged);
        const qsizetype logStart = test::TemporaryStreamLog::contents().size();
        FileReceiver receiver;
        receiver.beginFileReceive(start);
        // Nothing is pending after a refused start.
        QVERIFY(!receiver.incoming());
        receiver.receiveFileData("ignored");
        QCOMPARE(receiver.finishFileReceive({}), std::nullopt);
        QVERIFY(test::TemporaryStreamLog::contents().mid(logStart).contains(logged));
        // These starts are refused before the folder is opened, so not even Downloads is made.
        QCOMPARE(homeTree(), QStringList());
    }

    // A file is held to the size it announced: a byte more cancels it at once, fewer at its end
    // store nothing; exactly that many, none included, is stored. A size of 0 is one the viewer
    // could not tell: only the cap (here 1000 bytes) holds that file.
    void aFileIsHeldToItsAnnouncedSize_data()
    {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<QList<int>>("pieces");
        QTest::addColumn<QString>("logged");
        // Dropped at the first piece: 600 is already over 10, so the log shows 600, not 1000.
        QTest::newRow("10 announced, 1000 sent") << qint64(10) << QList<int>{600, 400}
                                                 << QStringLiteral("huỷ nhận tệp \"sized\": đã tới 600 byte, quá cỡ khai 10 byte");
        QTest::newRow("one byte more") << qint64(1000) << QList<int>{600, 401}
                                       << QStringLiteral("huỷ nhận tệp \"sized\": đã tới 1001 byte, quá cỡ khai 1000 byte");
        // Too few bytes are only found at the end, where the file is given up.
        QTest::newRow("1000 announced, 10 sent") << qint64(1000) << QList<int>{10}
                                                 << QStringLiteral("bỏ tệp \"sized\": chỉ tới 10 trong 1000 byte đã khai");
        QTest::newRow("exactly as announced") << qint64(1000) << QList<int>{600, 400}
                                              << QStringLiteral("nhận xong tệp \"sized\" — 1000 byte");
        // Declared 0 with no data passes the cap and is stored as an empty file.
        QTest::newRow("an empty file") << qint64(0) << QList<int>{} << QStringLiteral("nhận xong tệp \"sized\" — 0 byte");
        QTest::newRow("size not known, within the cap") << qint64(0) << QList<int>{600, 400}
                                                        << QStringLiteral("nhận xong tệp \"sized\" — 1000 byte");
        // Declared 0: 1001 bytes pass the cap of 1000, so the file is dropped while data still
        // arrives.
        QTest::newRow("size not known, past the cap") << qint64(0) << QList<int>{600, 401}
                                                      << QStringLiteral("huỷ nhận tệp \"sized\": vượt trần giữa chừng");
    }
    void aFileIsHeldToItsAnnouncedSize()
    {
        QFETCH(qint64, announced);
        QFETCH(QList<int>, pieces);
        QFETCH(QString, logged);
        const qsizetype logStart = test::TemporaryStreamLog::contents().size();
        constexpr qint64 cap = 1000;
        FileReceiver receiver(cap);
        receiver.beginFileReceive(startPayload(QStringLiteral("sized"), announced));
        QByteArray sent;
        for (const int piece : pieces) {
            // Each piece is filled with one letter picked from the count already sent, so a
            // reordered or lost piece changes the stored contents.
            const QByteArray bytes(piece, char('a' + sent.size() % 26));
            receiver.receiveFileData(bytes);
            sent += bytes;
        }
        // The same limit receiveFileData applies.
        const qint64 allowed = announced > 0 ? announced : cap;
        // Stored only when the count matches the declared size, or, with 0 declared, stays within
        // the cap.
        const bool whole = sent.size() == announced || (announced == 0 && sent.size() <= cap);
        // Past what it is allowed the file is gone at once, before its end.
        QCOMPARE(receiver.incoming().has_value(), sent.size() <= allowed);
        QCOMPARE(receiver.finishFileReceive({}), whole ? std::optional<QString>(QStringLiteral("sized")) : std::nullopt);
        QVERIFY(test::TemporaryStreamLog::contents().mid(logStart).contains(logged));
        QCOMPARE(homeTree(), whole ? QStringList({"a", "a/Downloads", inDownloads("sized")}) : QStringList({"a", "a/Downloads"}));
        if (whole)
            QCOMPARE(testing::fileContents(downloads_ + QStringLiteral("/sized")), sent);
    }

    void whatEndsAPendingFileLeavesNothing_data()
    {
        // Picks the case of the switch below.
        QTest::addColumn<int>("ending");
        QTest::newRow("the viewer cancels") << 0;
        QTest::newRow("another file starts") << 1;
        QTest::newRow("a start that is not JSON") << 2;
        QTest::newRow("a start without a name") << 3;
    }

    void whatEndsAPendingFileLeavesNothing()
    {
        QFETCH(int, ending);
        FileReceiver receiver;
        receiver.beginFileReceive(startPayload(QStringLiteral("first"), 100));
        receiver.receiveFileData(QByteArray(50, 'x'));
        // Kept to show which temporary file the ending has to remove.
        const QString first = receiver.incoming()->tempName;
        switch (ending) {
        case 0:
            // Any non-empty end payload cancels; here a single 0x01 byte.
            QCOMPARE(receiver.finishFileReceive(QByteArray(1, '\x01')), std::nullopt);
            break;
        case 1:
            // The new start ends the first file; closeIncomingFile then removes the second's
            // temporary file so only the first is in question.
            receiver.beginFileReceive(startPayload(QStringLiteral("second"), 100));
            QCOMPARE(receiver.incoming()->name, QStringLiteral("second"));
            receiver.closeIncomingFile(true);
            break;
        case 2:
            // A malformed start still drops the pending file, since that happens before the
            // payload is decoded.
            receiver.beginFileReceive("not json");
            break;
        case 3:
            // Valid JSON without a name is refused as malformed, after the first file was already
            // dropped.
            receiver.beginFileReceive(R"({"size": 5})");
            break;
        }
        QVERIFY(!receiver.incoming());
        // The 50 bytes written under the first temporary name are gone, along with the file.
        QCOMPARE(homeTree(), QStringList({"a", "a/Downloads"}));
    }

    // A complete file that cannot be given a name: nothing is reported stored, and its temporary
    // file goes.
    void aFileThatCannotBeNamedLeavesNothing_data()
    {
        QTest::addColumn<bool>("everyNameTaken");
        QTest::newRow("every numbered name taken") << true;
        QTest::newRow("the temporary file vanished") << false;
    }

    void aFileThatCannotBeNamedLeavesNothing()
    {
        QFETCH(bool, everyNameTaken);
        QVERIFY(QDir().mkpath(downloads_));
        QStringList tree {"a", "a/Downloads"};
        // Fills every candidate from attempt 0 to highestNumber - 1, so store runs out of names.
        for (int attempt = 0; everyNameTaken && attempt < ReceivedFileName::highestNumber; ++attempt) {
            const QString name = ReceivedFileName::candidate(QStringLiteral("n.txt"), attempt);
            QFile taken(downloads_ + QLatin1Char('/') + name);
            QVERIFY(taken.open(QIODevice::WriteOnly));
            tree << inDownloads(name);
        }
        // Sorted, as the list from homeTree is compared in order.
        tree.sort();
        FileReceiver receiver;
        receiver.beginFileReceive(startPayload(QStringLiteral("n.txt"), 4));
        receiver.receiveFileData("four");
        if (!everyNameTaken)
            QVERIFY(QFile::remove(downloads_ + QLatin1Char('/') + receiver.incoming()->tempName));
        QCOMPARE(receiver.finishFileReceive({}), std::nullopt);
        QVERIFY(!receiver.incoming());
        // Only the files the test made remain: the temporary file was removed.
        QCOMPARE(homeTree(), tree);
        QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("bỏ tệp \"n.txt\": không đặt được tên")));
    }

    void dataWithoutAStartIsIgnored()
    {
        FileReceiver receiver;
        // Data with nothing pending is ignored, and nothing, not even Downloads, is made.
        receiver.receiveFileData("stray");
        QCOMPARE(receiver.finishFileReceive({}), std::nullopt);
        QCOMPARE(homeTree(), QStringList());
    }

    void aFullDiskLeavesNoFileAndNoSuccess()
    {
        // With files limited to 1 << 20 bytes, writing 3 << 20 bytes fails part way through.
        testing::FileSizeLimit full(1 << 20);
        QVERIFY(full.isSet());
        FileReceiver receiver;
        const std::optional<QString> stored = receive(receiver, QStringLiteral("big.bin"), noise(3 << 20, 2));
        // Lifted before any check, so a failing check does not leave the limit in place.
        full.lift();
        QCOMPARE(stored, std::nullopt);
        QCOMPARE(homeTree(), QStringList({"a", "a/Downloads"}));
        // The log line is checked only up to the error text, which varies with errno.
        QVERIFY(test::TemporaryStreamLog::contents().contains(QStringLiteral("bỏ tệp \"big.bin\": lỗi ghi")));
    }

    void aLargeFileArrivesByteExact()
    {
        // Not a multiple of the chunk size, so the last fileData message is short.
        const QByteArray bytes = noise((64 << 20) + 12345, 3);
        FileReceiver receiver;
        QCOMPARE(receive(receiver, QStringLiteral("large.bin"), bytes), QStringLiteral("large.bin"));
        // Compared by SHA-256 instead of holding both 64 MiB copies in the comparison.
        QCOMPARE(crypto::sha256(testing::fileContents(downloads_ + QStringLiteral("/large.bin"))), crypto::sha256(bytes));
    }
};

QTEST_GUILESS_MAIN(FileReceiverTest)
#include "file_receiver_test.moc"
