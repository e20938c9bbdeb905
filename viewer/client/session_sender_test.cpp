/*
 * Tests SessionSender on a real serial queue through a recording writer. recorder stores each
 * frame and reports it written at once. written() drains and decodes that record on the queue.
 * read opens sealed frames under the fixed test key to recover each frame's counter and inner
 * message. Each test gets a fresh queue and sender, and the sender is released on the queue before
 * the queue itself is destroyed.
 */
#include "viewer/client/session_sender.h"

#include "base/serial_queue.h"
#include "protocol/session/input_batch.h"
#include "protocol/session/input_payloads.h"
#include "protocol/session/stream_security.h"

#include <QTest>

using namespace ryn;

namespace {

// The same fixed key seals frames in the sender and opens them in read.
const crypto::SymmetricKey sendKey = *crypto::SymmetricKey::fromBytes(QByteArray(32, 'k'));

// What one frame written by the sender says.
struct Written {
    StreamMessage::Type outer;
    quint64 counter = 0; // sealed frames only
    StreamMessage::Frame inner;
};

Written read(QByteArray frame)
{
    auto decoded = StreamMessage::decodeFrame(frame);
    if (decoded.frame.type != StreamMessage::encrypted)
        return {decoded.frame.type, 0, decoded.frame};
    StreamSecurity::Opened opened = StreamSecurity::open(decoded.frame.payload, sendKey);
    return {StreamMessage::encrypted, opened.counter, StreamMessage::decodeFrame(opened.plaintext).frame};
}

QByteArray move(float x)
{
    return input::MouseMove{x, x}.encode();
}

} // namespace

class SessionSenderTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<SessionSender> sender_;
    QList<QByteArray> frames_; // touched on the queue only

    SessionSender::Writer recorder()
    {
        return [this](const QByteArray& frame, std::function<void()> written) {
            frames_.append(frame);
            // Completing at once keeps pendingWrites at zero in the tests that do not look at it.
            written();
        };
    }

    QList<Written> written()
    {
        // Running on the queue orders this read after every frame written by earlier tasks.
        return queue_->sync([this] {
            QList<Written> all;
            for (const QByteArray& frame : std::exchange(frames_, {}))
                all.append(read(frame));
            return all;
        });
    }

    void handshake()
    {
        queue_->sync([this] {
            sender_->resetPath(recorder());
            sender_->beginSession(QByteArray(64, 'p'), sendKey);
        });
        const auto proof = written();
        QCOMPARE(proof.size(), 1);
        QCOMPARE(proof[0].outer, StreamMessage::authProof);
    }

private slots:
    void init()
    {
        queue_ = std::make_unique<SerialQueue>(QStringLiteral("ryndo.remote.send"));
        sender_ = SessionSender::create(*queue_);
        frames_.clear();
    }

    void cleanup()
    {
        // The sender is released on its queue, as SessionOutbox does, before the queue goes away.
        queue_->sync([this] { sender_.reset(); });
        queue_.reset();
    }

    void nothingButTheProofLeavesUnsealed()
    {
        queue_->sync([this] {
            sender_->resetPath(recorder());
            // Without a key, batched input is dropped by send, and everything else is dropped by
            // sealAndWrite.
            sender_->send(StreamMessage::mouseMove, move(0.5f));
            sender_->send(StreamMessage::text, "secret");
            sender_->send(StreamMessage::clipboard, "copied");
            sender_->send(StreamMessage::linkProfile, "{}");
            sender_->sendImmediately(StreamMessage::keyEvent, QByteArray::fromHex("000001"));
            sender_->flushInput();
        });
        // 30 ms is longer than the default 8 ms window, so a wrongly kept batch would have been
        // flushed by now.
        QTest::qWait(30); // past any batch wait
        QVERIFY(written().isEmpty());

        queue_->sync([this] {
            sender_->beginSession(QByteArray(64, 'p'), sendKey);
            // Counters 1 and 2 follow the unsealed proof in the order the messages were sent.
            sender_->send(StreamMessage::linkProfile, "{}");
            sender_->send(StreamMessage::requestIDR, {});
        });
        const auto frames = written();
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames[0].outer, StreamMessage::authProof);
        QCOMPARE(frames[0].inner.payload, QByteArray(64, 'p'));
        QCOMPARE(frames[1].outer, StreamMessage::encrypted);
        QCOMPARE(frames[1].counter, quint64(1));
        QCOMPARE(frames[1].inner.type, StreamMessage::linkProfile);
        QCOMPARE(frames[2].counter, quint64(2));
        QCOMPARE(frames[2].inner.type, StreamMessage::requestIDR);
    }

    void aNewPathStartsCountingAgain()
    {
        handshake();
        queue_->sync([this] { sender_->send(StreamMessage::ping, "12345678"); });
        QCOMPARE(written().at(0).counter, quint64(1));
        // A second handshake resets the path and the session, so counting starts again at 1.
        handshake();
        queue_->sync([this] { sender_->send(StreamMessage::ping, "12345678"); });
        QCOMPARE(written().at(0).counter, quint64(1));
    }

    void burstLeavesInBatchesOfAtMost64()
    {
        handshake();
        queue_->sync([this] {
            for (int i = 0; i < 200; ++i)
                sender_->send(StreamMessage::mouseMove, move(float(i)));
        });
        QList<Written> frames;
        // 200 moves give three full batches of 64, flushed at once, and a last batch of 8 that
        // leaves after its wait: four frames in all.
        QTRY_COMPARE_WITH_TIMEOUT((frames += written(), frames.size()), 4, 2000);
        QList<StreamMessage::Frame> items;
        for (const Written& frame : frames) {
            QCOMPARE(frame.inner.type, StreamMessage::inputBatch);
            const auto batch = unpackInputBatch(frame.inner.payload);
            QVERIFY(batch && batch->size() <= 64);
            items += *batch;
        }
        QCOMPARE(items.size(), 200);
        // Batching keeps every move, in the order it was sent.
        for (int i = 0; i < 200; ++i)
            QCOMPARE(items[i].payload, move(float(i)));
    }

    void theSixtyFourthItemFlushesAtOnce()
    {
        handshake();
        const auto frames = queue_->sync([this] {
            for (int i = 0; i < 64; ++i)
                sender_->send(StreamMessage::mouseMove, move(float(i)));
            // Taken within the same task, so only an immediate flushNow could have written this
            // frame.
            return std::exchange(frames_, {}); // before any wait could have passed
        });
        QCOMPARE(frames.size(), 1);
        QCOMPARE(unpackInputBatch(read(frames[0]).inner.payload)->size(), 64);
    }

    void aClickFlushesAtOnceAndALoneMoveLeavesAsItself()
    {
        handshake();
        const auto frames = queue_->sync([this] {
            sender_->send(StreamMessage::mouseMove, move(0.25f));
            sender_->send(StreamMessage::mouseButton, QByteArray::fromHex("0001"));
            sender_->flushInput();
            return std::exchange(frames_, {});
        });
        QCOMPARE(frames.size(), 1);
        // The move and the click leave together in a single batch of two.
        QCOMPARE(unpackInputBatch(read(frames[0]).inner.payload)->size(), 2);

        queue_->sync([this] { sender_->send(StreamMessage::mouseMove, move(0.75f)); });
        QList<Written> later;
        // A move sent alone leaves as a plain mouseMove after its wait, not as a batch of one.
        QTRY_COMPARE((later += written(), later.size()), 1);
        QCOMPARE(later[0].inner.type, StreamMessage::mouseMove);
        QCOMPARE(later[0].inner.payload, move(0.75f));
    }

    // The wait counts from when the window handed the event over: an event that took long to
    // reach the queue does not wait a whole window more.
    void theWaitCountsFromTheHandOver()
    {
        SessionSender::Times times;
        // An hour-long window means the frame can only arrive because madeAt is already an hour
        // old, which makes waitLeft 0.
        times.batchWait = std::chrono::hours(1);
        // Recreated on the queue, so the previous sender is released there.
        queue_->sync([&] { sender_ = SessionSender::create(*queue_, times); });
        handshake();
        const auto handedOver = SessionSender::Clock::now() - times.batchWait;
        queue_->sync([&] { sender_->send(StreamMessage::mouseMove, move(0.5f), handedOver); });
        QList<Written> frames;
        QTRY_COMPARE((frames += written(), frames.size()), 1);
        QCOMPARE(frames[0].inner.type, StreamMessage::mouseMove);
        QCOMPARE(frames[0].inner.payload, move(0.5f));
    }

    void aBatchNeverOutlivesItsPath()
    {
        handshake();
        queue_->sync([this] {
            // The move's scheduled flush holds the old epoch, and resetPath empties the batch, so
            // only the new proof leaves.
            sender_->send(StreamMessage::mouseMove, move(0.1f));
            sender_->resetPath(recorder());
            sender_->beginSession(QByteArray(64, 'q'), sendKey);
        });
        QTest::qWait(30);
        const auto frames = written();
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].outer, StreamMessage::authProof);
    }

    void pendingWritesFollowTheCompletions()
    {
        std::function<void()> complete;
        queue_->sync([&] {
            // This writer keeps the completion instead of calling it, so the proof's write stays
            // pending until complete() runs.
            sender_->resetPath([&](const QByteArray&, std::function<void()> written) { complete = written; });
            sender_->beginSession(QByteArray(64, 'p'), sendKey);
        });
        QCOMPARE(sender_->pendingWrites(), 1);
        complete();
        QCOMPARE(sender_->pendingWrites(), 0);
    }
};

QTEST_GUILESS_MAIN(SessionSenderTest)
#include "session_sender_test.moc"
