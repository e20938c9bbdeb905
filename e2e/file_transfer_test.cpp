// Files from the viewer's stream client to the host's download folder, through a real session on
// loopback: a large file byte for byte with its progress, names that are taken or hostile, a disk
// that fills up, a transfer the viewer cancels, and sessions that end or change mid-file.
#include "base/posix_io.h"
#include "base/testing/files.h"
#include "e2e/testing/session_pair.h"
#include "host/server/services/file_transfer.h"
#include "platform/crypto/testing/file_hash.h"
#include "viewer/client/testing/client_test_services.h"
#include "viewer/client/testing/transfer_outcome.h"
#include "viewer/client/testing/unreadable_file.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>

using namespace ryn;
using test::TransferOutcome;
using State = StreamClient::State;

namespace {

constexpr int waitMs = 60000;
// 200 MB sealed, sent, written and hashed takes about 40 s here with the sanitizers on a loaded
// machine; a 2-core one may need several times that.
constexpr int largeFileWaitMs = 240000;

QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// A file that arrives as the test writes it: the read end of a pipe large enough that the
// test's writes never wait for the reader.
struct Trickle {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;

    bool open()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        readEnd = FileDescriptor(ends[0]);
        writeEnd = FileDescriptor(ends[1]);
        return ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) >= (1 << 20);
    }
    bool write(const QByteArray& bytes) { return writeAll(writeEnd.get(), bytes); }
};

// The host's file service as the server holds it, counting each file message it is handed.
class CountedFiles final : public SessionService {
public:
    explicit CountedFiles(std::shared_ptr<FileTransfer> files) : files_(std::move(files)) {}

    QList<StreamMessage::Type> messageTypes() const override { return files_->messageTypes(); }
    void handleMessage(StreamMessage::Type type, const QByteArray& payload, const net::SessionConnection::Ptr& from) override
    {
        ++handed;
        files_->handleMessage(type, payload, from);
    }
    void sessionEnded() override { files_->sessionEnded(); }
    void serverStopped() override { files_->serverStopped(); }

    std::atomic<int> handed = 0;

private:
    const std::shared_ptr<FileTransfer> files_;
};

} // namespace

class FileTransferTest : public QObject {
    Q_OBJECT

    test::ServerTestEnvironment environment_;
    test::ClientTestServices world_;
    QTemporaryDir root_;
    QString home_;
    QString downloads_;
    std::unique_ptr<test::SessionPair> pair_;
    std::shared_ptr<FileTransfer> files_;
    std::shared_ptr<CountedFiles> counted_;

    StreamClient& client() { return *pair_->client; }

    QStringList homeTree() const { return testing::treeBelow(home_); }
    QStringList downloadsHolding(QStringList names) const
    {
        names << QStringLiteral("Downloads");
        for (QString& name : names)
            if (name != QLatin1String("Downloads"))
                name.prepend(QStringLiteral("Downloads/"));
        names.sort();
        return names;
    }

    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
            && file.write(bytes) == bytes.size();
    }
    // A file for the viewer to send.
    QString source(const QString& name, const QByteArray& bytes)
    {
        const QString path = root_.filePath(QStringLiteral("sent/") + name);
        return writeFile(path, bytes) ? path : QString();
    }

    // A file sent under any name through the client's own session.
    std::shared_ptr<TransferOutcome> sendAs(FileDescriptor file, const QString& name, qint64 size)
    {
        auto outcome = TransferOutcome::make();
        FileSender::sendOpened(std::move(file), name, size, client().input().files(), quint64(client().generation()),
                               TransferOutcome::into(outcome));
        return outcome;
    }

    bool logHas(const QString& text) const { return test::ClientTestServices::logContains(text); }

    // The hidden file a transfer is being written to, once it holds that many bytes.
    bool partialHolds(qint64 bytes) const
    {
        return QTest::qWaitFor([&] {
            const QFileInfoList parts = QDir(downloads_).entryInfoList({".ryndo-*.part"}, QDir::Files | QDir::Hidden);
            return parts.size() == 1 && parts.first().size() == bytes;
        }, waitMs);
    }

    // A transfer of four pieces whose first two the host has written, while the file waits for
    // the rest.
    bool halfSent(Trickle& trickle, std::shared_ptr<TransferOutcome>& outcome)
    {
        if (!trickle.open())
            return false;
        outcome = sendAs(std::move(trickle.readEnd), QStringLiteral("cut.bin"), 4 * FileSender::chunkSize);
        return trickle.write(noise(2 * FileSender::chunkSize, 3)) && partialHolds(2 * FileSender::chunkSize);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(environment_.start());
        QVERIFY(world_.start());
        QVERIFY(root_.isValid());
        home_ = root_.filePath(QStringLiteral("home"));
        downloads_ = home_ + QStringLiteral("/Downloads");
        QVERIFY(testing::useDownloadFolder(downloads_, root_.filePath(QStringLiteral("config"))));
    }

    void init()
    {
        QDir(home_).removeRecursively();
        QVERIFY(QDir().mkpath(downloads_));
        world_.renew();
        StreamClient::Times times;
        times.reconnect = std::chrono::milliseconds(200);
        pair_ = std::make_unique<test::SessionPair>(world_.services(times));
        files_ = std::make_shared<FileTransfer>();
        counted_ = pair_->add(std::make_shared<CountedFiles>(files_));
        QVERIFY(pair_->connect());
    }

    void cleanup()
    {
        pair_.reset();
        counted_.reset();
        files_.reset();
    }

    void aLargeFileArrivesByteExactWithItsProgress()
    {
        const qint64 size = 200'000'000;
        const QString path = source(QStringLiteral("large.bin"), noise(size, 7));
        QVERIFY(!path.isEmpty());
        auto outcome = TransferOutcome::make();
        QVERIFY(client().sendFile(path, TransferOutcome::into(outcome)));
        QVERIFY(outcome->waitFinished(largeFileWaitMs));
        QCOMPARE(outcome->finished, true);
        QTRY_COMPARE_WITH_TIMEOUT(files_->lastReceivedFile(), QStringLiteral("large.bin"), largeFileWaitMs);
        QCOMPARE(homeTree(), downloadsHolding({"large.bin"}));
        QCOMPARE(testing::fileSha256(downloads_ + QStringLiteral("/large.bin")), testing::fileSha256(path));
        // One share per piece, rising to the whole file, then the whole file once more at the end.
        const qsizetype pieces = (size + FileSender::chunkSize - 1) / FileSender::chunkSize;
        QCOMPARE(outcome->progress.size(), pieces + 1);
        QVERIFY(std::is_sorted(outcome->progress.begin(), outcome->progress.end()));
        QCOMPARE(outcome->progress.first(), double(FileSender::chunkSize) / double(size));
        QCOMPARE(outcome->progress.last(), 1.0);
        QVERIFY(outcome->allOnMainThread);
        QFile::remove(path);
    }

    void notConnectedNothingStarts()
    {
        const QString path = source(QStringLiteral("later.txt"), "later");
        client().disconnect();
        QVERIFY(!client().sendFile(path));
        QVERIFY(!client().sendFile(root_.filePath(QStringLiteral("missing"))));
        // Still on the way to the host.
        std::optional<bool> startedWhileConnecting;
        const QMetaObject::Connection watch = QObject::connect(&client(), &StreamClient::stateChanged, this, [&] {
            if (client().state() == State::connecting)
                startedWhileConnecting = client().sendFile(path);
        });
        const bool connected = pair_->connect();
        QObject::disconnect(watch);
        QVERIFY(connected);
        QCOMPARE(startedWhileConnecting, false);
        QTest::qWait(200);
        QCOMPARE(counted_->handed.load(), 0);
    }

    // A taken name gets the next number; what is there is never replaced.
    void aTakenNameIsNeverReplaced()
    {
        QVERIFY(writeFile(downloads_ + QStringLiteral("/notes.txt"), "already here"));
        const QString path = source(QStringLiteral("notes.txt"), "sent");
        for (const QString& stored : {QStringLiteral("notes (2).txt"), QStringLiteral("notes (3).txt")}) {
            auto outcome = TransferOutcome::make();
            QVERIFY(client().sendFile(path, TransferOutcome::into(outcome)));
            QTRY_COMPARE_WITH_TIMEOUT(files_->lastReceivedFile(), stored, waitMs);
        }
        QCOMPARE(homeTree(), downloadsHolding({"notes.txt", "notes (2).txt", "notes (3).txt"}));
        QCOMPARE(testing::fileContents(downloads_ + QStringLiteral("/notes.txt")), QByteArray("already here"));
        QCOMPARE(testing::fileContents(downloads_ + QStringLiteral("/notes (3).txt")), QByteArray("sent"));
    }

    // Each stored file is announced, also one stored under the same name as the one before.
    void eachStoredFileIsAnnounced()
    {
        const QString path = source(QStringLiteral("again.txt"), "again");
        QSignalSpy announced(files_.get(), &FileTransfer::lastReceivedFileChanged);
        for (int round = 1; round <= 2; ++round) {
            QVERIFY(client().sendFile(path));
            QTRY_COMPARE_WITH_TIMEOUT(announced.size(), round, waitMs);
            QCOMPARE(files_->lastReceivedFile(), QStringLiteral("again.txt"));
            QVERIFY(QFile::remove(downloads_ + QStringLiteral("/again.txt")));
        }
    }

    void aHostileNameStaysInTheDownloadFolder_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("stored");
        QTest::newRow("climbing") << QStringLiteral("../../x") << QStringLiteral("x");
        QTest::newRow("the root") << QStringLiteral("/") << QStringLiteral("ryndo-file");
        QTest::newRow("parent") << QStringLiteral("..") << QStringLiteral("ryndo-file");
        QTest::newRow("with NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("/../../x") << QStringLiteral("ryndo-file");
    }

    void aHostileNameStaysInTheDownloadFolder()
    {
        QFETCH(QString, sent);
        QFETCH(QString, stored);
        const QString path = source(QStringLiteral("payload"), "payload");
        auto outcome = sendAs(FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)), sent, 7);
        QTRY_COMPARE_WITH_TIMEOUT(files_->lastReceivedFile(), stored, waitMs);
        QCOMPARE(homeTree(), downloadsHolding({stored}));
        QCOMPARE(testing::fileContents(downloads_ + QLatin1Char('/') + stored), QByteArray("payload"));
    }

    // A link planted under the name a file would take is neither followed nor replaced.
    void aPlantedLinkIsNotFollowed()
    {
        QVERIFY(QFile::link(home_ + QStringLiteral("/target"), downloads_ + QStringLiteral("/x")));
        const QString path = source(QStringLiteral("payload"), "payload");
        sendAs(FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)),
               QStringLiteral("../../x"), 7);
        QTRY_COMPARE_WITH_TIMEOUT(files_->lastReceivedFile(), QStringLiteral("x (2)"), waitMs);
        QCOMPARE(homeTree(), downloadsHolding({"x", "x (2)"}));
        QVERIFY(QFileInfo(downloads_ + QStringLiteral("/x")).isSymLink());
    }

    // Writes that fail as on a full disk leave no file and no success, though the viewer, never
    // told, sent it all.
    void aFullDiskLeavesNothing()
    {
        const QString path = source(QStringLiteral("big.bin"), noise(3 << 20, 2));
        testing::FileSizeLimit full(1 << 20);
        QVERIFY(full.isSet());
        auto outcome = TransferOutcome::make();
        QVERIFY(client().sendFile(path, TransferOutcome::into(outcome)));
        const bool gaveUp = QTest::qWaitFor([&] { return logHas(QStringLiteral("bỏ tệp \"big.bin\": lỗi ghi")); }, waitMs);
        full.lift();
        QVERIFY(gaveUp);
        QVERIFY(outcome->waitFinished(waitMs));
        QTest::qWait(200);
        QCOMPARE(homeTree(), downloadsHolding({}));
        QCOMPARE(files_->lastReceivedFile(), QString());
    }

    // A read error mid-file: the viewer cancels, and the host drops what came.
    void aCancelledFileLeavesNothing()
    {
        const test::UnreadableFile unreadable(FileSender::chunkSize);
        auto outcome = sendAs(unreadable.open(), QStringLiteral("broken.bin"), 0);
        QVERIFY(outcome->waitFinished(waitMs));
        QCOMPARE(outcome->finished, false);
        QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("máy khách huỷ gửi tệp \"broken.bin\"")), waitMs);
        QCOMPARE(homeTree(), downloadsHolding({}));
        QCOMPARE(files_->lastReceivedFile(), QString());
    }

    // The viewer disconnects mid-file: the host's session ends and drops the part; the transfer
    // stops without sending another piece.
    void aDisconnectMidFileLeavesNothing()
    {
        Trickle trickle;
        std::shared_ptr<TransferOutcome> outcome;
        QVERIFY(halfSent(trickle, outcome));
        client().disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(pair_->host.server.clientDescription().isEmpty(), waitMs);
        QCOMPARE(homeTree(), downloadsHolding({}));
        const int sent = counted_->handed;
        QVERIFY(trickle.write(noise(2 * FileSender::chunkSize, 4)));
        trickle.writeEnd.close();
        QVERIFY(outcome->waitFinished(waitMs));
        QCOMPARE(outcome->finished, false);
        QCOMPARE(counted_->handed.load(), sent);
        QCOMPARE(homeTree(), downloadsHolding({}));
    }

    // The path drops mid-file and the client reconnects: nothing of the file goes on the new
    // session's connection.
    void aReconnectEndsTheTransfer()
    {
        Trickle trickle;
        std::shared_ptr<TransferOutcome> outcome;
        QVERIFY(halfSent(trickle, outcome));
        const int sent = counted_->handed;
        const net::SessionConnection::Ptr path = test::ServerProbe(pair_->host.server).guest();
        QVERIFY(path);
        path->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(client().state() != State::connected, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(client().state(), State::connected, waitMs);
        QCOMPARE(homeTree(), downloadsHolding({}));
        QVERIFY(trickle.write(noise(2 * FileSender::chunkSize, 6)));
        trickle.writeEnd.close();
        QVERIFY(outcome->waitFinished(waitMs));
        QCOMPARE(outcome->finished, false);
        QTest::qWait(200);
        QCOMPARE(counted_->handed.load(), sent);
        QCOMPARE(homeTree(), downloadsHolding({}));
    }
};

QTEST_GUILESS_MAIN(FileTransferTest)
#include "file_transfer_test.moc"
