/*
 * Runs FileSender against a fake client that records each accepted message in a shared Wire. It
 * checks message order, payloads, progress values and the finished flag for empty, multi-piece,
 * busy, unreadable, unopenable, session-ending and queued transfers. Each test blocks on a
 * TransferOutcome until the finished report arrives. FakeClient can report busy writes for a set
 * number of asks and can start a new session after a set count of data pieces.
 */
#include "viewer/client/file_sender.h"

#include "base/serial_queue.h"
#include "viewer/client/testing/transfer_outcome.h"
#include "viewer/client/testing/unreadable_file.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

using namespace ryn;
using test::TransferOutcome;

namespace {

// The bound for each wait on a finished report. The slowest case, busy throughout, sleeps about
// 400 × 1 ms.
constexpr int waitMs = 20000;

struct Message {
    StreamMessage::Type type;
    QByteArray payload;
};

// The messages that reached the client, kept apart from the client so that they outlive it.
struct Wire {
    // Guards the messages between the file queue, which appends, and the test thread, which takes
    // a copy.
    QMutex mutex;
    std::vector<Message> messages;

    std::vector<Message> taken()
    {
        QMutexLocker lock(&mutex);
        return messages;
    }
};

// The stream client as a transfer sees it: one session at a time, and a count of writes in
// flight that a test sets.
class FakeClient final : public FileSendLink {
public:
    explicit FakeClient(std::shared_ptr<Wire> wire) : wire_(std::move(wire)) {}

    // The lock is held over both the session check and the record, which is the one-step check
    // sendInSession requires. The piece that reaches endSessionAfterData is still recorded, and
    // only the send after it is refused.
    bool sendInSession(quint64 session, StreamMessage::Type type, const QByteArray& payload) override
    {
        QMutexLocker lock(&wire_->mutex);
        if (session != session_)
            return false;
        wire_->messages.push_back({type, payload});
        if (type == StreamMessage::fileData && ++dataSent == endSessionAfterData)
            session_ += 1; // a reconnect: a new session begins
        return true;
    }

    int pendingWrites() const override
    {
        // Every call counts as one ask. The first busyForAsks asks see busyWrites + 5 outstanding,
        // later ones see none.
        return ++pendingAsked <= busyForAsks ? FileSender::busyWrites + 5 : 0;
    }

    std::atomic<int> busyForAsks {0};
    mutable std::atomic<int> pendingAsked {0};
    // -1 never equals a count that starts at 1, so by default no new session begins.
    int endSessionAfterData = -1;

private:
    std::shared_ptr<Wire> wire_;
    // Starts at 1, the session every test passes.
    quint64 session_ = 1;
    int dataSent = 0;
};

// Random bytes, so a piece sent out of order or twice shows up in the byte comparison.
QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QList<StreamMessage::Type> typesOf(const std::vector<Message>& messages)
{
    QList<StreamMessage::Type> types;
    for (const Message& message : messages)
        types << message.type;
    return types;
}

QByteArray dataOf(const std::vector<Message>& messages)
{
    QByteArray bytes;
    for (const Message& message : messages)
        if (message.type == StreamMessage::fileData)
            bytes += message.payload;
    return bytes;
}

constexpr auto start = StreamMessage::fileStart;
constexpr auto data = StreamMessage::fileData;
constexpr auto end = StreamMessage::fileEnd;

} // namespace

class FileSenderTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;

    // Writes the bytes into the temporary folder and returns the path.
    QString fileOf(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder_.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

private slots:
    void anEmptyFileIsAnnouncedAndEnded()
    {
        auto wire = std::make_shared<Wire>();
        auto client = std::make_shared<FakeClient>(wire);
        auto outcome = TransferOutcome::make();
        QVERIFY(FileSender::sendFile(fileOf(QStringLiteral("empty.txt"), {}), client, 1, TransferOutcome::into(outcome)));
        QVERIFY(outcome->waitFinished(waitMs));
        QCOMPARE(outcome->finished, true);
        const std::vector<Message> messages = wire->taken();
        QCOMPARE(typesOf(messages), QList({start, end}));
        const QJsonObject announced = QJsonDocument::fromJson(messages[0].payload).object();
        // An empty file is announced with size 0.
        QCOMPARE(announced, QJsonObject({{"name", "empty.txt"}, {"size", 0}}));
        QVERIFY(messages[1].payload.isEmpty());
        // Size 0 skips per-piece progress, so only the final 1.0 arrives.
        QCOMPARE(outcome->progress, QList<double>({1.0}));
        QVERIFY(outcome->allOnMainThread);
    }

    void aFileGoesInPiecesWithItsProgress()
    {
        auto wire = std::make_shared<Wire>();
        auto client = std::make_shared<FakeClient>(wire);
        auto outcome = TransferOutcome::make();
        const QByteArray bytes = noise(FileSender::chunkSize + 1);
        QVERIFY(FileSender::sendFile(fileOf(QStringLiteral("one more.bin"), bytes), client, 1, TransferOutcome::into(outcome)));
        QVERIFY(outcome->waitFinished(waitMs));
        QCOMPARE(outcome->finished, true);
        const std::vector<Message> messages = wire->taken();
        // chunkSize + 1 bytes make one full piece, a 1-byte piece, then an empty End.
        QCOMPARE(typesOf(messages), QList({start, data, data, end}));
        QCOMPARE(QJsonDocument::fromJson(messages[0].payload).object().value("size").toInteger(), bytes.size());
        QCOMPARE(messages[1].payload.size(), FileSender::chunkSize);
        QCOMPARE(messages[2].payload.size(), 1);
        QVERIFY(messages[3].payload.isEmpty());
        QVERIFY(dataOf(messages) == bytes);
        // Progress is the share after the first piece, 1.0 after the second, and the final 1.0.
        QCOMPARE(outcome->progress, QList<double>({double(FileSender::chunkSize) / double(bytes.size()), 1.0, 1.0}));
        QVERIFY(outcome->allOnMainThread);
    }

    void aBusyConnectionHoldsEachPieceWithinItsBound_data()
    {
        QTest::addColumn<int>("busyForAsks");
        QTest::addColumn<int>("asks");
        // Two pieces: each waits its 200 steps, then goes all the same.
        QTest::newRow("busy throughout") << 1000 << 400;
        // The first piece goes once the writes have drained; the second finds room at once.
        QTest::newRow("busy for a while") << 10 << 12;
    }

    void aBusyConnectionHoldsEachPieceWithinItsBound()
    {
        QFETCH(int, busyForAsks);
        QFETCH(int, asks);
        auto wire = std::make_shared<Wire>();
        auto client = std::make_shared<FakeClient>(wire);
        client->busyForAsks = busyForAsks;
        auto outcome = TransferOutcome::make();
        const QByteArray bytes = noise(FileSender::chunkSize + 10);
        // 1 ms steps keep the 400 waits of the busiest row near 0.4 s.
        QVERIFY(FileSender::sendFile(fileOf(QStringLiteral("busy"), bytes), client, 1, TransferOutcome::into(outcome),
                                     {std::chrono::milliseconds(1), 200}));
        QVERIFY(outcome->waitFinished(waitMs));
        QCOMPARE(outcome->finished, true);
        QCOMPARE(client->pendingAsked.load(), asks);
        QVERIFY(dataOf(wire->taken()) == bytes);
    }

    void aReadErrorMidFileCancelsAndReportsFailure()
    {
        // A file whose second piece cannot be read.
        const test::UnreadableFile unreadable(FileSender::chunkSize);
        FileDescriptor file = unreadable.open();
        QVERIFY(file.isOpen());

        auto wire = std::make_shared<Wire>();
        auto client = std::make_shared<FakeClient>(wire);
        auto outcome = TransferOutcome::make();
        // Size 0 is announced, so no progress is reported, and the check at the end expects none.
        FileSender::sendOpened(std::move(file), QStringLiteral("broken.bin"), 0, client, 1, TransferOutcome::into(outcome));
        QVERIFY(outcome->waitFinished(waitMs));
        QCOMPARE(outcome->finished, false);
        const std::vector<Message> messages = wire->taken();
        // Start, the first piece that could be read, then an End carrying the error flag.
        QCOMPARE(typesOf(messages), QList({start, data, end}));
        QVERIFY(!messages[2].payload.isEmpty());
        QVERIFY(outcome->progress.isEmpty());
    }

    void aFileThatCannotBeReadAtAllCancels()
    {
        auto wire = std::make_shared<Wire>();
        auto client = std::make_shared<FakeClient>(wire);
        auto outcome = TransferOutcome::make();
        // A folder opens for reading, and its first read fails.
        QVERIFY(FileSender::sendFile(folder_.path(), client, 1, TransferOutcome::into(outcome)));
        QVERIFY(outcome->waitFinished(waitMs));
        QCOMPARE(outcome->finished, false);
        const std::vector<Message> messages = wire->taken();
        QCOMPARE(typesOf(messages), QList({start, end}));
        // An End that is not empty tells the host the file failed.
        QVERIFY(!messages[1].payload.isEmpty());
    }

    void aFileThatCannotBeOpenedIsNotStarted()
    {
        auto wire = std::make_shared<Wire>();
        auto client = std::make_shared<FakeClient>(wire);
        // An empty Report, since the call is expected to fail before queuing anything.
        QVERIFY(!FileSender::sendFile(folder_.filePath(QStringLiteral("missing")), client, 1, {}));
        // A sync on the queue runs any task queued before it, so an empty wire afterwards means
        // nothing was sent.
        FileSender::queue().sync([] {});
        QVERIFY(wire->taken().empty());
    }

    void theTransferEndsWithItsSession()
    {
        auto wire = std::make_shared<Wire>();
        auto client = std::make_shared<FakeClient>(wire);
        // The session ends right after the first data piece is recorded.
        client->endSessionAfterData = 1;
        auto outcome = TransferOutcome::make();
        const QByteArray bytes = noise(3 * FileSender::chunkSize);
        QVERIFY(FileSender::sendFile(fileOf(QStringLiteral("three"), bytes), client, 1, TransferOutcome::into(outcome)));
        QVERIFY(outcome->waitFinished(waitMs));
        QCOMPARE(outcome->finished, false);
        // Nothing after the reconnect: not the other pieces, not an end that would complete it.
        QCOMPARE(typesOf(wire->taken()), QList({start, data}));
    }

    void aClientGoneBeforeTheStartSendsNothing()
    {
        auto wire = std::make_shared<Wire>();
        auto client = std::make_shared<FakeClient>(wire);
        auto outcome = TransferOutcome::make();
        QSemaphore hold;
        // The held task keeps the queue busy until the client has been dropped. The transfer then
        // finds its weak link empty at Start.
        FileSender::queue().async([&hold] { hold.acquire(); });
        QVERIFY(FileSender::sendFile(fileOf(QStringLiteral("late"), "bytes"), client, 1, TransferOutcome::into(outcome)));
        client.reset();
        hold.release();
        QVERIFY(outcome->waitFinished(waitMs));
        QCOMPARE(outcome->finished, false);
        // Nothing was recorded, not even the Start.
        QVERIFY(wire->taken().empty());
    }

    void transfersOfSeveralWindowsGoOneAfterAnother()
    {
        auto wire = std::make_shared<Wire>();
        auto first = std::make_shared<FakeClient>(wire);
        auto second = std::make_shared<FakeClient>(wire);
        // The first transfer is slowed by a busy connection; the second still waits for its end.
        first->busyForAsks = 20;
        auto firstOutcome = TransferOutcome::make();
        auto secondOutcome = TransferOutcome::make();
        const QByteArray bytes = noise(2 * FileSender::chunkSize);
        QVERIFY(FileSender::sendFile(fileOf(QStringLiteral("a"), bytes), first, 1, TransferOutcome::into(firstOutcome),
                                     {std::chrono::milliseconds(2), 200}));
        QVERIFY(FileSender::sendFile(fileOf(QStringLiteral("b"), "b"), second, 1, TransferOutcome::into(secondOutcome)));
        QVERIFY(firstOutcome->waitFinished(waitMs) && secondOutcome->waitFinished(waitMs));
        // Both pieces of "a" and its End come before anything of "b", even though the two use
        // different clients.
        QCOMPARE(typesOf(wire->taken()), QList({start, data, data, end, start, data, end}));
    }
};

QTEST_GUILESS_MAIN(FileSenderTest)
#include "file_sender_test.moc"
