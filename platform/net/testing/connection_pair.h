#pragma once

#include "platform/net/session_connection.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

namespace ryn::test {

// Two connected ends of one transport on loopback, made on the calling thread (which runs the
// event loop while they connect). The near end lives on `nearHome` (by default the calling
// thread), the far end on the calling thread: the far end of a WebSocket pair was accepted by a
// QWebSocketServer, which keeps its TCP socket, so it cannot move. Neither end is started. The
// near end of a TCP pair is unbuffered, like the connections SessionConnection makes itself; the
// far end was accepted by a server and keeps Qt's read buffer.
struct ConnectionPair {
    // A QWebSocketServer keeps the TCP sockets under the WebSockets it accepted: it must go after
    // them, so it is let go of last and deleted later, like the connections.
    std::shared_ptr<QObject> listener;
    net::SessionConnection::Ptr near;
    net::SessionConnection::Ptr far;

    bool isValid() const { return near && far; }
};

inline ConnectionPair tcpPair(QThread* nearHome = nullptr)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return {};
    auto* socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, server.serverPort(), QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (!server.waitForNewConnection(5000) || !socket->waitForConnected(5000)) {
        delete socket;
        return {};
    }
    return {nullptr, net::SessionConnection::adopt(socket, nearHome),
            net::SessionConnection::adopt(server.nextPendingConnection())};
}

inline ConnectionPair webSocketPair(QThread* nearHome = nullptr)
{
    auto* webSocketServer = new QWebSocketServer(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
    const std::shared_ptr<QObject> listener(webSocketServer, [](QObject* object) { object->deleteLater(); });
    QWebSocketServer& server = *webSocketServer;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return {};
    auto* socket = new QWebSocket;
    socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));
    QWebSocket* accepted = nullptr;
    QObject::connect(&server, &QWebSocketServer::newConnection, &server,
                     [&] { accepted = server.nextPendingConnection(); });
    if (!QTest::qWaitFor([&] { return accepted && socket->state() == QAbstractSocket::ConnectedState; }, 5000)) {
        delete socket;
        delete accepted;
        return {};
    }
    return {listener, net::SessionConnection::adopt(socket, nearHome), net::SessionConnection::adopt(accepted)};
}

inline ConnectionPair connectionPair(net::SessionConnection::Kind kind, QThread* nearHome = nullptr)
{
    return kind == net::SessionConnection::Kind::tcp ? tcpPair(nearHome) : webSocketPair(nearHome);
}

} // namespace ryn::test
