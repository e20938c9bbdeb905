#pragma once

#include "platform/net/session_carrier.h"

#include <QByteArray>
#include <QList>

#include <deque>
#include <optional>

class QWebSocket;

namespace ryn::net {

// A WebSocket whose binary messages are the units of the session: one message per write, one
// whole message per read. Text messages are not part of a session and are dropped. Binary messages
// are kept from the carrier's making on, after those it is handed (`received`), so a socket handed
// over between two messages of one read loses none; an end that comes before `start` is reported
// by it.
class WebSocketCarrier final : public SessionCarrier {
public:
    explicit WebSocketCarrier(QWebSocket* socket, QList<QByteArray> received = {});
    ~WebSocketCarrier() override;

    QObject* object() override;
    void start(Events events) override;
    bool isConnected() const override;
    QHostAddress peerAddress() const override;
    quint16 peerPort() const override;
    qint64 readInto(QByteArray& buffer, qint64 maxBytes) override;
    QString endError() const override;
    bool write(const QByteArray& bytes) override;
    qint64 bytesToWrite() const override;
    void setMaxMessageSize(qint64 bytes) override;
    void close() override;
    void abort() override;

private:
    void ended(const QString& error);

    QWebSocket* const socket_;
    std::deque<QByteArray> messages_;
    Events events_; // set by start
    std::optional<QString> endedBeforeStart_;
};

} // namespace ryn::net
