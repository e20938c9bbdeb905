/*
 * Sends files as tasks on one process-wide serial queue: Start, the bytes in chunkSize pieces read
 * with read(2), then End, all through a weakly held link. Each send is gated on the session that
 * started the transfer. Progress and the final outcome are posted to the main thread's event
 * queue, so they arrive there in the order sent. A refused send, from a client gone or a session
 * changed, ends the transfer at once without an End.
 */
#include "viewer/client/file_sender.h"

#include "base/serial_queue.h"
#include "base/stream_log.h"
#include "protocol/session/file_payloads.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace ryn {

namespace {

template <typename T>
void reportOnMainThread(const std::function<void(T)>& callback, T value)
{
    // The report is queued on the application object, so the callback runs in the main thread's
    // event loop. A null callback posts nothing.
    if (callback)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [callback, value] { callback(value); },
                                  Qt::QueuedConnection);
}

// The next piece, full unless the file ends; empty at the end; nothing on a read error.
std::optional<QByteArray> readPiece(int fd)
{
    // read may return fewer bytes than asked, so this loops: EINTR retries and 0 means end of
    // file. For example, a file of chunkSize + 1 bytes gives a full piece, then a 1-byte piece
    // truncated to what was filled, then an empty one.
    QByteArray piece(FileSender::chunkSize, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < piece.size()) {
        const ssize_t n = ::read(fd, piece.data() + filled, size_t(piece.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        filled += n;
    }
    piece.truncate(filled);
    return piece;
}

} // namespace

// Held by a shared_ptr captured in the queued task. The link is weak, so a waiting transfer does
// not keep the client alive.
struct FileSender::Transfer {
    FileDescriptor file;
    QString name;
    qint64 size;
    std::weak_ptr<FileSendLink> link;
    quint64 session;
    Report report;
    Timing timing;

    // False both when the client is gone and when its session has moved on; callers end the
    // transfer in either case.
    bool send(StreamMessage::Type type, const QByteArray& payload) const
    {
        const std::shared_ptr<FileSendLink> client = link.lock();
        return client && client->sendInSession(session, type, payload);
    }
    template <TypedPayload Message>
    bool send(const Message& message) const
    {
        return send(Message::type, message.encode());
    }
};

SerialQueue& FileSender::queue()
{
    // A function-local static, so it is built once on first call, and that first construction is
    // thread-safe.
    static SerialQueue shared(QStringLiteral("ryndo.mac.stream.file"));
    return shared;
}

bool FileSender::sendFile(const QString& path, std::weak_ptr<FileSendLink> link, quint64 session, Report report,
                          Timing timing)
{
    // O_CLOEXEC keeps the descriptor from passing into child processes.
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return false;
    const QFileInfo info(path);
    sendOpened(std::move(file), info.fileName(), info.size(), std::move(link), session, std::move(report), timing);
    return true;
}

void FileSender::sendOpened(FileDescriptor file, const QString& name, qint64 size, std::weak_ptr<FileSendLink> link,
                            quint64 session, Report report, Timing timing)
{
    auto transfer = std::make_shared<Transfer>(
        Transfer {std::move(file), name, size, std::move(link), session, std::move(report), timing});
    queue().async([transfer] { run(*transfer); });
}

void FileSender::run(Transfer& transfer)
{
    // A refused Start ends the transfer before any byte is read.
    if (!transfer.send(file::Start {transfer.name, transfer.size}))
        return finish(transfer, false);
    qint64 sent = 0;
    for (;;) {
        const std::optional<QByteArray> piece = readPiece(transfer.file.get());
        if (!piece) {
            streamLog(QStringLiteral("đọc tệp %1 lỗi giữa chừng (%2), huỷ gửi")
                          .arg(quotedForLog(transfer.name), qt_error_string(errno)));
            // End carries the error flag so the host drops what it received. Its result is ignored
            // because failure is reported either way.
            transfer.send(file::End {true});
            return finish(transfer, false);
        }
        if (piece->isEmpty())
            break;
        // Blocks the shared queue, and with it any later transfer, while the client is busy.
        waitForRoom(transfer);
        if (!transfer.send(StreamMessage::fileData, *piece))
            return finish(transfer, false);
        sent += piece->size();
        // Skipped when the size is 0, so there is no division by zero. min caps the share at 1
        // should more bytes come than were announced.
        if (transfer.size > 0)
            reportOnMainThread(transfer.report.progress, std::min(double(sent) / double(transfer.size), 1.0));
    }
    if (!transfer.send(file::End {false}))
        return finish(transfer, false);
    // Always sent at the end, even after a last piece already reported 1. An empty or unsized file
    // therefore gets exactly this one report.
    reportOnMainThread(transfer.report.progress, 1.0);
    finish(transfer, true);
}

void FileSender::waitForRoom(const Transfer& transfer)
{
    // Returns once writes drop below busyWrites or the client is gone. Otherwise it gives up after
    // maxWaits steps, 200 × 20 ms = 4 s with the defaults.
    for (int waits = 0; waits < transfer.timing.maxWaits; ++waits) {
        const std::shared_ptr<FileSendLink> client = transfer.link.lock();
        if (!client || client->pendingWrites() < busyWrites)
            return;
        std::this_thread::sleep_for(transfer.timing.waitStep);
    }
}

void FileSender::finish(const Transfer& transfer, bool delivered)
{
    reportOnMainThread(transfer.report.finished, delivered);
}

} // namespace ryn
