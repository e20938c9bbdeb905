#include "platform/net/tcp_carrier.h"

#include <QTcpSocket>

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace ryn::net {

TcpCarrier::TcpCarrier(QTcpSocket* socket) : socket_(socket)
{
    prepare();
}

TcpCarrier::TcpCarrier(const QString& host, quint16 port) : socket_(new QTcpSocket), host_(host), port_(port)
{
    prepare();
}

void TcpCarrier::prepare()
{
    socket_->setParent(nullptr);
    socket_->setReadBufferSize(readAhead);
}

TcpCarrier::~TcpCarrier()
{
    stopWritesNow();
    // Nothing may reach this carrier's events while the socket goes.
    QObject::disconnect(socket_, nullptr, nullptr, nullptr);
    socket_->abort();
    delete socket_;
}

QObject* TcpCarrier::object()
{
    return socket_;
}

void TcpCarrier::start(Events events)
{
    ended_ = events.ended;
    QObject::connect(socket_, &QTcpSocket::connected, socket_, [this, connected = events.connected] {
        connectedNow();
        connected();
    });
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, events.input);
    QObject::connect(socket_, &QTcpSocket::bytesWritten, socket_, events.written);
    QObject::connect(socket_, &QAbstractSocket::errorOccurred, socket_,
                     [this, ended = events.ended](QAbstractSocket::SocketError) { ended(endError()); });
    QObject::connect(socket_, &QAbstractSocket::disconnected, socket_, [ended = events.ended] { ended(QString()); });
    if (socket_->state() == QAbstractSocket::ConnectedState)
        connectedNow();
    else if (socket_->state() == QAbstractSocket::UnconnectedState && !host_.isEmpty())
        socket_->connectToHost(host_, port_, QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void TcpCarrier::connectedNow()
{
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const int unsent = unsentLimit;
    ::setsockopt(int(socket_->socketDescriptor()), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof unsent);
    direct_ = FileDescriptor(::fcntl(int(socket_->socketDescriptor()), F_DUPFD_CLOEXEC, 0));
}

bool TcpCarrier::isConnected() const
{
    return socket_->state() == QAbstractSocket::ConnectedState;
}

QHostAddress TcpCarrier::peerAddress() const
{
    return socket_->peerAddress();
}

quint16 TcpCarrier::peerPort() const
{
    return socket_->peerPort();
}

qint64 TcpCarrier::readInto(QByteArray& buffer, qint64 maxBytes)
{
    // As much as the spare capacity holds, or as waits when that is more; never less than a byte,
    // so that an unbuffered socket, which sees nothing waiting at the end, reads the end.
    if (maxBytes < 1)
        return 0;
    const qint64 spare = buffer.capacity() - buffer.size();
    const qint64 waiting = spare >= maxBytes ? 0 : socket_->bytesAvailable();
    const qint64 wanted = std::min(maxBytes, std::max({spare, waiting, qint64(1)}));
    const qsizetype before = buffer.size();
    buffer.resize(before + wanted);
    const qint64 count = socket_->read(buffer.data() + before, wanted);
    buffer.resize(before + std::max(count, qint64(0)));
    return count;
}

QString TcpCarrier::endError() const
{
    return socket_->error() == QAbstractSocket::RemoteHostClosedError ? QString() : socket_->errorString();
}

bool TcpCarrier::write(const QByteArray& bytes)
{
    if (writesFailed_)
        return false;
    const qint64 taken = socket_->write(bytes);
    if (taken < 0) {
        // An unbuffered socket whose write finds the peer gone (a reset, a broken pipe) closes
        // its descriptor without a signal and still calls itself connected: its end would never
        // be heard. It is told from the event loop, as the socket's own signals are.
        writesFailed_ = true;
        QMetaObject::invokeMethod(socket_, [this] { ended_(endError()); }, Qt::QueuedConnection);
        return false;
    }
    if (taken != bytes.size())
        return false;
    // Hands what it can to the kernel now rather than on the next turn of the event loop.
    socket_->flush();
    return true;
}

qint64 TcpCarrier::bytesToWrite() const
{
    return socket_->bytesToWrite();
}

qint64 TcpCarrier::writeNow(QByteArrayView bytes)
{
    qint64 taken = 0;
    while (direct_.isOpen() && taken < bytes.size()) {
        const ssize_t sent = ::send(direct_.get(), bytes.data() + taken, size_t(bytes.size() - taken),
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // A full buffer or an error: what is left goes through Qt, which reports the error.
        if (sent <= 0)
            break;
        taken += sent;
    }
    return taken;
}

void TcpCarrier::stopWritesNow()
{
    direct_.close();
}

std::optional<qint64> TcpCarrier::unacknowledgedBytes() const
{
    int bytes = 0;
    if (!direct_.isOpen() || ::ioctl(direct_.get(), SIOCOUTQ, &bytes) != 0)
        return std::nullopt;
    return bytes;
}

void TcpCarrier::close()
{
    socket_->disconnectFromHost();
}

void TcpCarrier::abort()
{
    socket_->abort();
}

} // namespace ryn::net
