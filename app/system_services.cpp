/*
 * Tracks whether something answers on the loopback port and runs the user's switch through the
 * backend. refresh runs isListening on a pool thread and publishes its answer on the main thread.
 * setScreenSharing marks busy and clears the message, waits for the backend's future, records any
 * failure's reason, then always starts a probe.
 */
#include "app/system_services.h"

#include "base/file_descriptor.h"
#include "base/stream_log.h"

#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ryn {

SystemServices::SystemServices(std::unique_ptr<ScreenSharingBackend> backend, Times times, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), times_(times)
{
    // message() renders in the current language on each read, so a language change must notify
    // again.
    connect(&L10n::shared(), &L10n::langChanged, this, &SystemServices::messageChanged);
}

SystemServices::~SystemServices() = default;

bool SystemServices::isListening(quint16 port, std::chrono::milliseconds limit)
{
    // Non-blocking, so the wait is bounded by poll and the limit instead of the kernel's own
    // connect timeout.
    const FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.isOpen())
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    const QDeadlineTimer deadline(limit);
    pollfd waiting {socket.get(), POLLOUT, 0};
    int ready = 0;
    // A signal interrupting poll retries with only the time left.
    do {
        ready = ::poll(&waiting, 1, int(std::max<qint64>(0, deadline.remainingTime())));
    } while (ready < 0 && errno == EINTR && !deadline.hasExpired());
    if (ready <= 0)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only means the attempt ended; SO_ERROR tells an accepted connection from a refused
    // one.
    return ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

void SystemServices::refresh()
{
    auto* probe = new QFutureWatcher<bool>(this);
    connect(probe, &QFutureWatcherBase::finished, this, [this, probe] {
        // A future without a result counts as off instead of reading a missing value.
        setScreenSharingOn(probe->future().resultCount() > 0 && probe->result());
        probe->deleteLater();
    });
    probe->setFuture(QtConcurrent::run(&SystemServices::isListening, times_.port, times_.probeLimit));
}

void SystemServices::setScreenSharing(bool on)
{
    setBusy(true);
    setMessage({});
    streamLog(on ? QStringLiteral("bật Screen Sharing của hệ thống theo yêu cầu người dùng")
                 : QStringLiteral("tắt Screen Sharing của hệ thống theo yêu cầu người dùng"));
    // A switch abandoned without an answer failed too.
    whenDone(backend_->setEnabled(on), this, [this](const CommandResult& result) {
        setBusy(false);
        if (result.status != 0) {
            const UserText failure(QStringLiteral("client.sharing.failed"), {backend_->reason(result)});
            setMessage(failure);
            streamLog(failure.in(L10n::Lang::vi));
        }
        refresh();
    });
}

bool SystemServices::openSharingSettings()
{
    return false;
}

void SystemServices::setScreenSharingOn(bool on)
{
    // Emits only on a change, so a probe that finds the same state stays silent.
    if (std::exchange(screenSharingOn_, on) != on)
        emit screenSharingOnChanged();
}

void SystemServices::setBusy(bool busy)
{
    if (std::exchange(busy_, busy) != busy)
        emit busyChanged();
}

void SystemServices::setMessage(const UserText& message)
{
    if (std::exchange(message_, message) != message)
        emit messageChanged();
}

} // namespace ryn
