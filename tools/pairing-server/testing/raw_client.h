#pragma once

// WebSocket clients written by hand on a TCP socket, for tests that send exactly the bytes they
// mean to, read only when they choose to, or call from an address of their choosing.

#include "base/big_endian.h"
#include "tools/pairing-server/testing/pairing_calls.h"
#include "tools/pairing-server/testing/pairing_clients.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <memory>

namespace ryn::test {

// Turns the event loop until `done`, waking at once for every event (QTest::qWaitFor sleeps 10 ms
// between turns, too slow for bulk transfers between two sockets of this thread).
template <typename Done>
bool turnUntil(Done done)
{
    QElapsedTimer waited;
    waited.start();
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (waited.elapsed() > PairingClient::patienceMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A frame as a client sends it; `firstByte` gives FIN, the reserved bits and the opcode.
inline QByteArray clientFrame(quint8 firstByte, const QByteArray& payload, bool masked = true)
{
    const quint8 key[4] = {0x5A, 0xA5, 0x0F, 0xF0};
    QByteArray frame;
    BigEndianWriter writer(frame);
    writer.u8(firstByte);
    const quint8 maskBit = masked ? 0x80 : 0x00;
    if (payload.size() < 126) {
        writer.u8(maskBit | quint8(payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        writer.u8(maskBit | 126);
        writer.u16(quint16(payload.size()));
    } else {
        writer.u8(maskBit | 127);
        writer.u64(quint64(payload.size()));
    }
    if (!masked)
        return frame + payload;
    frame.append(reinterpret_cast<const char*>(key), 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ key[i % 4]));
    return frame;
}

inline QByteArray upgradeRequest()
{
    return "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// Qt takes at most 64 KiB from the kernel for it, and the kernel holds as little, so that a
// client that does not read soon stops taking what the server sends.
class RawClient {
public:
    // From `from` when it is given, else from where the system chooses.
    explicit RawClient(quint16 port, const QHostAddress& server = QHostAddress(QHostAddress::LocalHost),
                       const QHostAddress& from = QHostAddress())
    {
        socket_.setReadBufferSize(64 * 1024);
        socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        if (!from.isNull())
            socket_.bind(from);
        socket_.connectToHost(server, port);
    }

    QTcpSocket& socket() { return socket_; }

    // Sends the request and reads the reply's head; the reply's first line.
    QByteArray upgrade(const QByteArray& request)
    {
        if (!socket_.waitForConnected(PairingClient::patienceMs))
            return QByteArray();
        socket_.write(request);
        (void)QTest::qWaitFor(
            [&] {
                while (socket_.canReadLine() && !head_.endsWith("\r\n\r\n"))
                    head_ += socket_.readLine();
                return head_.endsWith("\r\n\r\n") || socket_.state() != QAbstractSocket::ConnectedState;
            },
            PairingClient::patienceMs);
        return head_.left(head_.indexOf("\r\n"));
    }
    // The whole head of the reply to `upgrade`.
    const QByteArray& head() const { return head_; }

    void sendFrame(quint8 firstByte, const QByteArray& payload, bool masked = true)
    {
        socket_.write(clientFrame(firstByte, payload, masked));
    }

    // Reads the server's frames until `count` messages have come, or the connection ends; their
    // payloads. Waits while messages keep coming: a long stream on a loaded machine may take more
    // than the patience in all, never a silence that long.
    QList<QByteArray> read(int count)
    {
        qsizetype heard = -1;
        while (heard < payloads_.size() && payloads_.size() < count) {
            heard = payloads_.size();
            turnUntil([&] {
                input_ += socket_.readAll();
                takeFrames();
                return payloads_.size() >= count || payloads_.size() > heard
                       || socket_.state() != QAbstractSocket::ConnectedState;
            });
            if (socket_.state() != QAbstractSocket::ConnectedState)
                break;
        }
        return payloads_;
    }
    // The frames read so far, whole: header and payload.
    const QList<QByteArray>& frames() const { return frames_; }

    bool waitEnded()
    {
        return QTest::qWaitFor([this] { return socket_.state() == QAbstractSocket::UnconnectedState; },
                               PairingClient::patienceMs);
    }

private:
    // Server frames are unmasked and, here, never fragmented.
    void takeFrames()
    {
        for (;;) {
            if (input_.size() < 2)
                return;
            qint64 length = quint8(input_[1]) & 0x7F;
            qsizetype at = 2;
            if (length == 126) {
                if (input_.size() < 4)
                    return;
                length = qFromBigEndian<quint16>(input_.constData() + 2);
                at = 4;
            } else if (length == 127) {
                if (input_.size() < 10)
                    return;
                length = qint64(qFromBigEndian<quint64>(input_.constData() + 2));
                at = 10;
            }
            if (input_.size() < at + length)
                return;
            frames_ << input_.first(at + length);
            payloads_ << input_.mid(at, length);
            input_.remove(0, at + length);
        }
    }

    QTcpSocket socket_;
    QByteArray head_;
    QByteArray input_;
    QList<QByteArray> frames_;
    QList<QByteArray> payloads_;
};

// A pipe's side joined by hand from `from` (where the system chooses when it is null) with `join`,
// once the server said "ok"; none otherwise.
inline std::unique_ptr<RawClient> joinedRaw(quint16 port, const QJsonObject& join, const QHostAddress& from = QHostAddress())
{
    auto side = std::make_unique<RawClient>(port, QHostAddress(QHostAddress::LocalHost), from);
    if (!side->upgrade(upgradeRequest()).startsWith("HTTP/1.1 101"))
        return nullptr;
    side->sendFrame(0x81, QJsonDocument(join).toJson(QJsonDocument::Compact));
    return side->read(1).value(0) == "{\"type\":\"ok\"}" ? std::move(side) : nullptr;
}

// A viewer's call to `target` from a source address of the test's choosing, which Qt's WebSocket
// cannot pick, and without waiting: many can be on their way at once. The call goes once the
// upgrade is answered; at the server's first word after it (the ticket or a refusal) the caller
// hangs up, unread.
class CallFrom {
public:
    CallFrom(const QHostAddress& from, quint16 serverPort, const QString& target)
    {
        const QByteArray frame = clientFrame(0x81, QJsonDocument(call(target)).toJson(QJsonDocument::Compact));
        QObject::connect(&socket_, &QTcpSocket::connected, &socket_, [this] { socket_.write(upgradeRequest()); });
        QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this, frame] {
            const QByteArray heard = socket_.readAll();
            if (called_) {
                socket_.disconnectFromHost();
                return;
            }
            head_ += heard;
            if (head_.contains("\r\n\r\n")) {
                called_ = true;
                socket_.write(frame);
            }
        });
        socket_.bind(from);
        socket_.connectToHost(QHostAddress::LocalHost, serverPort);
    }

    bool ended() const { return socket_.state() == QAbstractSocket::UnconnectedState; }

private:
    QTcpSocket socket_;
    QByteArray head_;
    bool called_ = false;
};

} // namespace ryn::test
