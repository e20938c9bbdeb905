#pragma once

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <chrono>
#include <functional>

namespace ryn::test {

// A pairing server of the test's on loopback: every text message a client sends is recorded and
// handed to `answer`, which replies through the socket as the case needs.
class ScriptedServer {
public:
    using Answer = std::function<void(QWebSocket& socket, const QJsonObject& message)>;

    explicit ScriptedServer(Answer answer) : answer_(std::move(answer))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] {
            while (QWebSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString& text) {
                    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                    heard_ << message;
                    answer_(*socket, message);
                });
                QObject::connect(socket, &QWebSocket::disconnected, socket, [this] { ++ended_; });
            }
        });
    }

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    const QList<QJsonObject>& heard() const { return heard_; }
    int ended() const { return ended_; }

    static void reply(QWebSocket& socket, const QJsonObject& object)
    {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
    // Replies after `delay`, while the socket is still there.
    static void replyLater(QWebSocket& socket, const QJsonObject& object, std::chrono::milliseconds delay)
    {
        QTimer::singleShot(delay, &socket, [&socket, object] { reply(socket, object); });
    }

private:
    QWebSocketServer server_{QStringLiteral("test"), QWebSocketServer::NonSecureMode};
    Answer answer_;
    QList<QJsonObject> heard_;
    int ended_ = 0;
};

} // namespace ryn::test
