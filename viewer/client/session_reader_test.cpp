/*
 * Tests the viewer's handshake answer against a test host, and then SessionReader's filtering.
 * handshaken() runs a full handshake and gives a fresh reader the viewer's receive key and pin. It
 * also keeps a HostSealer under the host's own keys, so tests can produce genuine sealed frames.
 * frameFilter puts that reader into one of three states and checks which Step each kind of arrival
 * yields. Every test function and data row gets its own settings file under a temporary folder, so
 * a pin stored in one cannot change another's outcome.
 */
#include "viewer/client/session_reader.h"
#include "viewer/client/testing/host_handshake.h"
#include "viewer/client/viewer_handshake.h"

#include "base/user_defaults.h"
#include "platform/crypto/x25519.h"
#include "protocol/session/stream_security.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ryn;
using Step = SessionReader::Step;

// Registered so Step can be a data column fetched by QFETCH and compared by QCOMPARE.
Q_DECLARE_METATYPE(Step)

namespace {

const QString machineID = QStringLiteral("123456782");
const QString passcode = QStringLiteral("424242");

// beforeKeys is reached by calling reset after a handshake. awaitingHostProof is the state right
// after beginSession. established follows one sealed frame that opened.
enum class ReaderState { beforeKeys, awaitingHostProof, established };
enum class Arrival {
    plainChallenge,
    plainAuthFailed,
    plainHello,
    plainKicked,
    sealedHello,
    // Counter 1 again, which the established state has already consumed.
    sealedReplayed,
    // A counter well above the last one, skipping several values.
    sealedAfterGap,
    // Properly sealed, but by the host of a different handshake.
    sealedUnderOtherKey,
    // An encrypted frame whose payload is too short to open.
    sealedTruncated,
    // Correctly sealed, but its plaintext holds two whole frames instead of one.
    sealedTwoFramesInside,
};

} // namespace

Q_DECLARE_METATYPE(ReaderState)
Q_DECLARE_METATYPE(Arrival)

class SessionReaderTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    // Recreated by init for each test, so pins written during a test stay in its own file.
    std::unique_ptr<UserDefaults> defaults_;

    // A reader and a host that went through the handshake together.
    struct Session {
        SessionReader reader;
        std::unique_ptr<test::HostSealer> host;
    };

    // The viewer's answer, as a dial of its own gives it.
    ViewerHandshake::Outcome answerAsANewDial(QByteArrayView challenge, QStringView id, QStringView code)
    {
        // A freshly generated X25519 key on every call makes each answer derive its own session
        // keys, as a separate dial would.
        return ViewerHandshake::answer(challenge, id, code, crypto::X25519PrivateKey::generate(), *defaults_);
    }

    Session handshaken()
    {
        test::HostHandshake host(machineID, passcode);
        const auto outcome = answerAsANewDial(host.challenge(), machineID, passcode);
        const auto& answer = std::get<ViewerHandshake::Answer>(outcome);
        // The host checks the proof and derives its side's keys; a failed check would leave this
        // empty.
        const auto hostKeys = host.acceptProof(answer.authProof);
        Session session;
        // Only the viewer's receive side is exercised: the reader gets the receive key and
        // whatever pin the answer asked for.
        session.reader.beginSession(answer.keys.recv, answer.hostKeyToPin);
        // The sealer uses the host's keys; handshakeGivesBothEndsTheSameKeys checks that the
        // host's send key equals the viewer's receive key.
        session.host = std::make_unique<test::HostSealer>(*hostKeys);
        return session;
    }

    static SessionReader::Next readOne(SessionReader& reader, const QByteArray& bytes)
    {
        // Appending and then reading once yields only the first whole frame; any bytes after it
        // stay buffered.
        reader.append(bytes);
        return reader.next();
    }

private slots:
    void init()
    {
        // The data tag is part of the file name, so rows of one data-driven test do not share
        // stored pins either.
        defaults_ = std::make_unique<UserDefaults>(folder_.path() + "/" + QTest::currentTestFunction() + QTest::currentDataTag() + ".conf");
    }

    void handshakeGivesBothEndsTheSameKeys()
    {
        test::HostHandshake host(machineID, passcode);
        const auto outcome = answerAsANewDial(host.challenge(), machineID, passcode);
        QVERIFY(std::holds_alternative<ViewerHandshake::Answer>(outcome));
        const auto& answer = std::get<ViewerHandshake::Answer>(outcome);
        QCOMPARE(answer.authProof.size(), 64);
        // No pin is stored yet, so the answer asks to pin exactly the host's identity key.
        QCOMPARE(answer.hostKeyToPin, host.identityPublicKey());
        const auto hostKeys = host.acceptProof(answer.authProof);
        QVERIFY(hostKeys);
        // The keys cross over: the host's send key is the viewer's receive key, and the host's
        // receive key is the viewer's send key.
        QCOMPARE(hostKeys->send.view(), answer.keys.recv.view());
        QCOMPARE(hostKeys->recv.view(), answer.keys.send.view());
    }

    void wrongPasscodeFailsTheHostsCheck()
    {
        test::HostHandshake host(machineID, passcode);
        // With the wrong code the viewer still produces an answer; only the host's check of the
        // proof fails.
        const auto outcome = answerAsANewDial(host.challenge(), machineID, u"000000");
        QVERIFY(!host.acceptProof(std::get<ViewerHandshake::Answer>(outcome).authProof));
    }

    // The greeting's tag tells the viewer the host's ID before any proof is spent on it.
    void idAgainstTheHostsTag_data()
    {
        QTest::addColumn<QString>("hostID");
        QTest::addColumn<QString>("dialledID");
        QTest::addColumn<int>("failure"); // -1: the proof is made
        using Failure = ViewerHandshake::Failure;
        QTest::newRow("both without") << QString() << QString() << -1;
        QTest::newRow("same ID") << machineID << machineID << -1;
        // The host's tag carries an ID but none was dialled, so no proof is made.
        QTest::newRow("host has an ID") << machineID << QString() << int(Failure::idNeeded);
        QTest::newRow("another ID") << machineID << QStringLiteral("987654324") << int(Failure::otherMachine);
        // The host has no ID while one was dialled, which counts as another machine.
        QTest::newRow("host has none") << QString() << machineID << int(Failure::otherMachine);
    }

    void idAgainstTheHostsTag()
    {
        QFETCH(QString, hostID);
        QFETCH(QString, dialledID);
        QFETCH(int, failure);
        test::HostHandshake host(hostID, passcode);
        const auto outcome = answerAsANewDial(host.challenge(), dialledID, passcode);
        if (failure < 0) {
            QVERIFY(host.acceptProof(std::get<ViewerHandshake::Answer>(outcome).authProof));
            return;
        }
        // The failure comes from the greeting alone; the host is never asked to check a proof.
        QCOMPARE(int(std::get<ViewerHandshake::Failure>(outcome)), failure);
        // Every failure must give the user non-empty text for the dialled ID.
        QVERIFY(!ViewerHandshake::failureText(ViewerHandshake::Failure(failure), dialledID).isEmpty());
    }

    void pinnedKey()
    {
        test::HostHandshake host(machineID, passcode);
        // The stored pin already matches this host, so the answer pins nothing new.
        defaults_->setValue(*StreamSecurity::pinnedKeyName(machineID), host.identityPublicKey());
        auto outcome = answerAsANewDial(host.challenge(), machineID, passcode);
        QVERIFY(!std::get<ViewerHandshake::Answer>(outcome).hostKeyToPin);

        // Same ID and passcode but a freshly generated identity key, so the stored pin no longer
        // matches.
        test::HostHandshake impostor(machineID, passcode);
        outcome = answerAsANewDial(impostor.challenge(), machineID, passcode);
        // A changed host key fails the answer itself, before any proof exists to be sent.
        QCOMPARE(std::get<ViewerHandshake::Failure>(outcome), ViewerHandshake::Failure::hostKeyChanged);
        QCOMPARE(ViewerHandshake::failureText(ViewerHandshake::Failure::hostKeyChanged, machineID).in(L10n::Lang::vi),
                 QStringLiteral("Khoá của máy 123456782 đã đổi — nếu máy kia vừa cài lại Ryn thì xoá máy khỏi "
                                "danh sách rồi thêm lại; nếu không, có người đang chen giữa"));
    }

    void badGreetings_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<int>("failure");
        test::HostHandshake host(machineID, passcode);
        const QByteArray good = host.challenge();
        QByteArray tampered = good;
        // A single bit flipped at offset 10 must fail the greeting as badHello.
        tampered[10] = char(tampered[10] ^ 1);
        QByteArray otherVersion = good;
        // Overwriting the first byte also gives badHello.
        otherVersion[0] = 0x01;
        const auto identity = crypto::Ed25519PrivateKey::generate();
        // Signed by a fresh identity with the correct tag, so only the key-agreement step is left
        // to reject it.
        const QByteArray lowOrder = *StreamSecurity::signHostHello(
            StreamSecurity::randomBytes(), StreamSecurity::tagForID(machineID), QByteArray(32, '\0'), identity);
        const int badHello = int(ViewerHandshake::Failure::badHello);
        // A greeting cut to its first 162 bytes.
        QTest::newRow("short") << good.first(162) << badHello;
        QTest::newRow("tampered") << tampered << badHello;
        QTest::newRow("other version") << otherVersion << badHello;
        QTest::newRow("empty") << QByteArray() << badHello;
        QTest::newRow("low-order key") << lowOrder << int(ViewerHandshake::Failure::keyAgreement);
    }

    void badGreetings()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(int, failure);
        const auto outcome = answerAsANewDial(challenge, machineID, passcode);
        QCOMPARE(int(std::get<ViewerHandshake::Failure>(outcome)), failure);
    }

    void frameFilter_data()
    {
        QTest::addColumn<ReaderState>("state");
        QTest::addColumn<Arrival>("arrival");
        QTest::addColumn<Step>("step");

        using S = ReaderState;
        using A = Arrival;
        QTest::newRow("challenge before keys") << S::beforeKeys << A::plainChallenge << Step::message;
        QTest::newRow("challenge after keys") << S::established << A::plainChallenge << Step::droppedPlain;
        QTest::newRow("challenge after the proof") << S::awaitingHostProof << A::plainChallenge << Step::droppedPlain;
        QTest::newRow("authFailed before the proof") << S::beforeKeys << A::plainAuthFailed << Step::droppedPlain;
        QTest::newRow("authFailed after the proof") << S::awaitingHostProof << A::plainAuthFailed << Step::message;
        QTest::newRow("authFailed in a running session") << S::established << A::plainAuthFailed << Step::droppedPlain;
        QTest::newRow("plain hello before keys") << S::beforeKeys << A::plainHello << Step::droppedPlain;
        QTest::newRow("plain hello after keys") << S::established << A::plainHello << Step::droppedPlain;
        QTest::newRow("plain kicked after keys") << S::established << A::plainKicked << Step::droppedPlain;
        QTest::newRow("sealed before keys") << S::beforeKeys << A::sealedHello << Step::droppedSealed;
        QTest::newRow("first sealed") << S::awaitingHostProof << A::sealedHello << Step::message;
        QTest::newRow("sealed") << S::established << A::sealedHello << Step::message;
        QTest::newRow("replayed counter") << S::established << A::sealedReplayed << Step::droppedSealed;
        QTest::newRow("counter after a gap") << S::established << A::sealedAfterGap << Step::message;
        QTest::newRow("other key") << S::established << A::sealedUnderOtherKey << Step::droppedSealed;
        QTest::newRow("too short to open") << S::established << A::sealedTruncated << Step::droppedSealed;
        QTest::newRow("two frames inside") << S::established << A::sealedTwoFramesInside << Step::droppedSealed;
    }

    void frameFilter()
    {
        QFETCH(ReaderState, state);
        QFETCH(Arrival, arrival);
        QFETCH(Step, step);

        // Every row starts from a finished handshake, which is the awaitingHostProof state.
        Session session = handshaken();
        SessionReader& reader = session.reader;
        test::HostSealer& host = *session.host;
        if (state == ReaderState::beforeKeys)
            reader.reset();
        if (state == ReaderState::established)
            QCOMPARE(readOne(reader, host.seal(StreamMessage::hello, "{}")).step, Step::message);

        // A second host whose challenge is well formed but arrives on a session that has already
        // moved past it.
        test::HostHandshake other(machineID, passcode);
        // stranger's host seals under keys from an unrelated handshake.
        Session stranger = handshaken();

        const QByteArray frame = [&] {
            switch (arrival) {
            case Arrival::plainChallenge:
                return StreamMessage::encodeFrame(StreamMessage::challenge, other.challenge());
            case Arrival::plainAuthFailed:
                return StreamMessage::encodeFrame(StreamMessage::authFailed, {});
            case Arrival::plainHello:
                return StreamMessage::encodeFrame(StreamMessage::hello, "{\"w\":1,\"h\":1}");
            case Arrival::plainKicked:
                return StreamMessage::encodeFrame(StreamMessage::kicked, "khach-khac-vao");
            case Arrival::sealedHello:
                return host.seal(StreamMessage::hello, "{}");
            case Arrival::sealedReplayed:
                // Counter 1 again, already taken in the established state, so this is a replay.
                return host.sealWithCounter(StreamMessage::hello, "{}", 1);
            case Arrival::sealedAfterGap:
                // Counter 9 after counter 1: a gap is accepted as long as the counter rises.
                return host.sealWithCounter(StreamMessage::hello, "{}", 9);
            case Arrival::sealedUnderOtherKey:
                return stranger.host->seal(StreamMessage::hello, "{}");
            case Arrival::sealedTruncated:
                // 24 bytes of filler are too few to open on the session channel.
                return StreamMessage::encodeFrame(StreamMessage::encrypted, QByteArray(24, 'x'));
            case Arrival::sealedTwoFramesInside:
                // Sealing accepts any plaintext. Two pong frames inside one sealed frame must be
                // dropped, because one sealed frame carries exactly one message.
                return host.sealPlaintext(StreamMessage::encodeFrame(StreamMessage::pong, "12345678").repeated(2));
            }
            return QByteArray();
        }();

        const SessionReader::Next next = readOne(reader, frame);
        QCOMPARE(next.step, step);
        // Whatever the step, the frame was consumed whole and nothing else remains to be framed.
        QCOMPARE(reader.buffered(), 0);
        QCOMPARE(reader.next().step, Step::needMoreBytes);
    }

    void pinIsHandedOutWithTheFirstSealedMessageOnly()
    {
        Session session = handshaken();
        auto first = readOne(session.reader, session.host->seal(StreamMessage::hello, "{}"));
        QCOMPARE(first.frame.type, StreamMessage::hello);
        QCOMPARE(first.frame.payload, QByteArray("{}"));
        // The first opened message carries the pin taken from beginSession.
        QVERIFY(first.hostKeyToPin);
        // The second sealed message opens normally but carries no pin.
        QVERIFY(!readOne(session.reader, session.host->seal(StreamMessage::pong)).hostKeyToPin);
    }

    void noPinWhenNothingOpens()
    {
        Session session = handshaken();
        // Right after beginSession a plain authFailed is taken as a message, but no sealed frame
        // has opened, so no pin is handed out.
        const auto next = readOne(session.reader, StreamMessage::encodeFrame(StreamMessage::authFailed, {}));
        QCOMPARE(next.step, Step::message);
        QVERIFY(!next.hostKeyToPin);
    }

    void framesAcrossAndWithinReads()
    {
        Session session = handshaken();
        // 70000 bytes span many 4096-byte chunks. The two small frames after it may end up sharing
        // a chunk with its tail or with each other.
        QByteArray bytes = session.host->seal(StreamMessage::frame, QByteArray(70000, 'v'));
        bytes += session.host->seal(StreamMessage::pong, "12345678");
        bytes += session.host->seal(StreamMessage::cursorShape, "\x01");
        QList<StreamMessage::Type> types;
        for (qsizetype at = 0; at < bytes.size(); at += 4096) {
            session.reader.append(bytes.mid(at, 4096));
            // All whole frames are drained after each chunk before the next one is appended, which
            // tests frames both across and within reads.
            for (auto next = session.reader.next(); next.step != Step::needMoreBytes; next = session.reader.next()) {
                QCOMPARE(next.step, Step::message);
                types.append(next.frame.type);
            }
        }
        QCOMPARE(types, (QList<StreamMessage::Type>{StreamMessage::frame, StreamMessage::pong, StreamMessage::cursorShape}));
    }

    void badLengthStaysBad()
    {
        Session session = handshaken();
        // A zero length is a length no frame has, so the reader reports badFrame even though a
        // valid sealed frame follows.
        session.reader.append(QByteArray::fromHex("00000000") + session.host->seal(StreamMessage::pong));
        QCOMPARE(session.reader.next().step, Step::badFrame);
        // badFrame persists: the reader never tries to reframe the bytes after it.
        QCOMPARE(session.reader.next().step, Step::badFrame);
        // Only reset gets the reader past a bad length; it empties the buffer.
        session.reader.reset();
        QCOMPARE(session.reader.buffered(), 0);
    }
};

QTEST_GUILESS_MAIN(SessionReaderTest)
#include "session_reader_test.moc"
