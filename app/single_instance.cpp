#include "app/single_instance.h"

#include "base/folders.h"
#include "base/stream_log.h"
#include "platform/crypto/hash.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace ryn {

namespace {

const QByteArray answer = QByteArrayLiteral("ok\n");

// Beside the lock, unless that path is too long for a socket; then in the user's runtime folder
// under a name drawn from the folder's.
QString socketPathFor(const QString& folder)
{
    const QString beside = folder + QStringLiteral("/ryn.socket");
    if (QFile::encodeName(beside).size() < 100)
        return beside;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QByteArray name = crypto::sha256(QFile::encodeName(folder)).toHex().left(16);
    return runtime + QStringLiteral("/ryn-") + QString::fromLatin1(name) + QStringLiteral(".socket");
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, Times times, QObject* parent)
    : QObject(parent)
    , times_(times)
    , socketPath_(socketPathFor(folder))
    , lock_(folder + QStringLiteral("/ryn.lock"))
{
    Folders::makePrivate(folder);
    // A lock is stale only when its program is gone, however long a running one has held it.
    lock_.setStaleLockTime(0);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.setMaxPendingConnections(8);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection())
            serve(socket);
    });
}

SingleInstance::~SingleInstance()
{
    server_.close();
}

SingleInstance::Claim SingleInstance::claim(const QByteArray& message)
{
    const QDeadlineTimer deadline(times_.handOver);
    while (true) {
        if (lock_.tryLock(0)) {
            listen();
            return Claim::first;
        }
        if (lock_.error() != QLockFile::LockFailedError) {
            streamLog(QStringLiteral("không giữ được khoá ") + quotedForLog(lock_.fileName()) + QStringLiteral(" — chạy tiếp không khoá"));
            return Claim::first;
        }
        if (handOver(message))
            return Claim::forwarded;
        if (deadline.hasExpired())
            return Claim::unanswered;
        // The running program may still be starting, or just ending.
        QThread::msleep(100);
    }
}

void SingleInstance::listen()
{
    // Only a program that held this lock could have left a socket here.
    QLocalServer::removeServer(socketPath_);
    if (!server_.listen(socketPath_))
        streamLog(QStringLiteral("không mở được ổ cắm cục bộ ") + quotedForLog(socketPath_) + QStringLiteral(": ")
                  + server_.errorString() + QStringLiteral(" — lần mở sau không chuyển được lời nhắn"));
}

bool SingleInstance::handOver(const QByteArray& message)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(message + '\n');
    if (!socket.waitForBytesWritten(1000))
        return false;
    QByteArray reply;
    while (reply.size() < answer.size() && socket.waitForReadyRead(int(times_.handOver.count())))
        reply += socket.read(answer.size() - reply.size());
    return reply == answer;
}

// One later launch: its message is one line, within a size and a time limit.
void SingleInstance::serve(QLocalSocket* socket)
{
    auto* limit = new QTimer(socket);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, socket, &QLocalSocket::abort);
    limit->start(times_.handOver);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto received = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
        *received += socket->read(maxMessage + 1 - received->size());
        const qsizetype end = received->indexOf('\n');
        if (end < 0 && received->size() <= maxMessage)
            return;
        QObject::disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        if (end < 0) {
            streamLog(QStringLiteral("bỏ lời nhắn quá dài của một lần mở sau"));
            socket->abort();
            return;
        }
        socket->write(answer);
        socket->disconnectFromServer();
        emit messageReceived(received->left(end));
    });
}

} // namespace ryn
