/*
 * Receives one file at a time from the viewer's fileStart, fileData and fileEnd messages into a
 * hidden temporary file in the download folder, then renames it to a free name. beginFileReceive
 * checks the announced name and size and creates the temporary file, receiveFileData counts and
 * writes bytes against the announced size or the cap, and finishFileReceive checks the count,
 * closes the file and stores it. Every refusal or failure of a pending file goes through drop or
 * giveUp, which close and delete the temporary file before logging, leaving incoming_ empty.
 */
#include "host/server/services/file_receiver.h"

#include "base/posix_io.h"
#include "base/stream_log.h"
#include "host/server/services/received_file_name.h"
#include "protocol/session/file_payloads.h"

#include <QUuid>

#include <cerrno>

namespace ryn {

namespace {

QString temporaryName()
{
    // A fresh UUID per file, upper case without braces, between ".ryndo-" and ".part"; a clash
    // would still be refused by createNew.
    return QStringLiteral(".ryndo-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".part");
}

QString lastError()
{
    // Read right after the failing call, before another call can change errno.
    return qt_error_string(errno);
}

} // namespace

void FileReceiver::beginFileReceive(QByteArrayView payload)
{
    // Ends any pending file and deletes its temporary file first, so even a malformed start
    // cancels it.
    closeIncomingFile(true);
    const std::optional<file::Start> start = file::Start::decode(payload);
    if (!start) {
        streamLog(QStringLiteral("từ chối nhận tệp: lời báo tệp không phải đối tượng JSON có tên là chuỗi"));
        return;
    }
    // The size is what the file is held to (0: the viewer could not tell it, and only the cap
    // holds it); without a whole, non-negative one there is nothing to hold it to.
    const std::optional<qint64> size = start->size;
    if (!size || *size < 0) {
        streamLog(QStringLiteral("từ chối nhận tệp %1: không khai cỡ hợp lệ").arg(quotedForLog(start->name)));
        return;
    }
    // The cap is checked here on the announced size and again in receiveFileData on the bytes
    // received; a cap of 2147483648 refuses an announced 2147483649.
    if (*size > sizeCap_) {
        streamLog(QStringLiteral("từ chối nhận tệp %1: khai %2 byte, quá trần").arg(quotedForLog(start->name)).arg(*size));
        return;
    }
    // Only the sanitized name is used from here on, in logs and for storing.
    const QString name = ReceivedFileName::sanitize(start->name);
    // The folder is opened for each file and kept with it, so its later move and removal use the
    // same descriptor.
    std::optional<DownloadFolder> folder = DownloadFolder::open();
    if (!folder) {
        streamLog(QStringLiteral("không nhận được tệp %1: không mở được thư mục tải về").arg(quotedForLog(name)));
        return;
    }
    const QString tempName = temporaryName();
    FileDescriptor handle = folder->createNew(tempName);
    if (!handle.isOpen()) {
        streamLog(QStringLiteral("không nhận được tệp %1: không tạo được tệp tạm (%2)").arg(quotedForLog(name), lastError()));
        return;
    }
    // incoming_ now owns the folder and the open handle; received starts at 0.
    incoming_ = IncomingFile {std::move(*folder), std::move(handle), tempName, name, *size, 0};
    streamLog(QStringLiteral("bắt đầu nhận tệp %1 (%2 byte)").arg(quotedForLog(name)).arg(*size));
}

void FileReceiver::receiveFileData(QByteArrayView payload)
{
    if (!incoming_)
        return;
    // Counted before writing, so the bytes that pass the limit are never written.
    incoming_->received += payload.size();
    const qint64 declared = incoming_->declaredSize;
    // The limit is the declared size, or the cap when 0 was declared. Example: declared 1000,
    // pieces of 600 then 401 reach 1001, which is over 1000, and the file is dropped.
    if (incoming_->received > (declared > 0 ? declared : sizeCap_)) {
        const QString name = quotedForLog(incoming_->name);
        drop(declared > 0 ? QStringLiteral("huỷ nhận tệp %1: đã tới %2 byte, quá cỡ khai %3 byte").arg(name).arg(incoming_->received).arg(declared)
                          : QStringLiteral("huỷ nhận tệp %1: vượt trần giữa chừng").arg(name));
        return;
    }
    // After a write error incoming_ is empty, so the rest of the data is ignored.
    if (!writeAll(incoming_->handle.get(), payload))
        giveUp(QStringLiteral("lỗi ghi (%1)").arg(lastError()));
}

std::optional<QString> FileReceiver::finishFileReceive(QByteArrayView payload)
{
    if (!incoming_)
        return std::nullopt;
    // A cancelling end drops the file before its size is looked at.
    if (file::End::decode(payload)->cancelled) {
        drop(QStringLiteral("máy khách huỷ gửi tệp %1").arg(quotedForLog(incoming_->name)));
        return std::nullopt;
    }
    // More bytes than declared were already dropped while receiving, so only too few can be caught
    // here; with 0 declared any count passes.
    if (incoming_->received < incoming_->declaredSize) {
        giveUp(QStringLiteral("chỉ tới %1 trong %2 byte đã khai").arg(incoming_->received).arg(incoming_->declaredSize));
        return std::nullopt;
    }
    // A failing close counts as a write error, and the file is not named.
    if (!incoming_->handle.close()) {
        giveUp(QStringLiteral("lỗi ghi (%1)").arg(lastError()));
        return std::nullopt;
    }
    std::optional<QString> stored = store(*incoming_);
    if (!stored) {
        giveUp(QStringLiteral("không đặt được tên (%1)").arg(lastError()));
        return std::nullopt;
    }
    streamLog(QStringLiteral("nhận xong tệp %1 — %2 byte").arg(quotedForLog(*stored)).arg(incoming_->received));
    // Reset without removal: after the move the temporary name no longer exists.
    incoming_.reset();
    return stored;
}

// Moves the complete file to the first free name; the move itself refuses a taken name, so a file
// that appears meanwhile is never replaced.
std::optional<QString> FileReceiver::store(IncomingFile& file)
{
    // Attempt 0 is the plain name, attempt 1 gives "report (2).pdf", and so on; candidate returns
    // empty past the highest number, which ends the loop.
    for (int attempt = 0;; ++attempt) {
        const QString candidate = ReceivedFileName::candidate(file.name, attempt);
        if (candidate.isEmpty())
            return std::nullopt;
        switch (file.folder.moveNoReplace(file.tempName, candidate)) {
        case DownloadFolder::Move::moved:
            return candidate;
        case DownloadFolder::Move::taken:
            // The name exists: try the next number.
            continue;
        case DownloadFolder::Move::failed:
            return std::nullopt;
        }
    }
}

void FileReceiver::giveUp(const QString& why)
{
    // Only called while a file is pending, since it reads incoming_->name.
    drop(QStringLiteral("bỏ tệp %1: %2").arg(quotedForLog(incoming_->name), why));
}

// The part goes before the line that tells of it: whoever reads the line finds it gone.
void FileReceiver::drop(const QString& line)
{
    closeIncomingFile(true);
    streamLog(line);
}

void FileReceiver::closeIncomingFile(bool remove)
{
    // With nothing pending this does nothing, so the destructor and beginFileReceive can call it
    // at any time.
    if (!incoming_)
        return;
    // Closed before removal; an error from this close is not looked at.
    incoming_->handle.close();
    // With remove false, the temporary file stays in the folder under its hidden name.
    if (remove)
        incoming_->folder.remove(incoming_->tempName);
    incoming_.reset();
}

} // namespace ryn
