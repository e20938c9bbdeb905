#pragma once

#include "base/file_descriptor.h"
#include "host/server/services/download_folder.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ryn {

// A file on its way from the viewer: written to a hidden temporary file in the download folder,
// and given its own name there only once it is complete.
struct IncomingFile {
    DownloadFolder folder;
    FileDescriptor handle;
    QString tempName; // ".ryndo-" + UUID + ".part"
    QString name;     // the name it is to be stored under
    // What the file is held to: no byte more, and no byte less at its end. 0 when the viewer could
    // not tell: then only the cap holds it.
    qint64 declaredSize = 0;
    qint64 received = 0;
};

// The file messages of the controlling viewer: fileStart (a JSON object with "name" and "size"),
// fileData (the next bytes), fileEnd (empty when complete; anything else cancels). They arrive on
// the server's queue in message order, which is the only queue that may call this; at most one
// file is pending. A file is held to the size it announced: more bytes cancel it, fewer at its end
// store nothing; one announced with size 0 (not known to the viewer) is held to the cap alone. The viewer is never answered: refusals and failures are only logged, and a
// failure never leaves a partial file behind.
class FileReceiver {
public:
    // Larger files are refused when announced, and given up when their bytes pass it.
    static constexpr qint64 defaultSizeCap = 2147483648;

    explicit FileReceiver(qint64 sizeCap = defaultSizeCap) : sizeCap_(sizeCap) {}
    ~FileReceiver() { closeIncomingFile(true); }

    FileReceiver(const FileReceiver&) = delete;
    FileReceiver& operator=(const FileReceiver&) = delete;

    // Drops any pending file first, before the payload is even looked at.
    void beginFileReceive(QByteArrayView payload);
    void receiveFileData(QByteArrayView payload);
    // The name the file was stored under; nothing when none was pending, it was cancelled, or it
    // could not be stored.
    std::optional<QString> finishFileReceive(QByteArrayView payload);
    // Ends the pending file, if any; `remove` deletes its temporary file (the end of a session).
    void closeIncomingFile(bool remove);

    const std::optional<IncomingFile>& incoming() const { return incoming_; }

private:
    void giveUp(const QString& why);
    void drop(const QString& line);
    std::optional<QString> store(IncomingFile& file);

    qint64 sizeCap_;
    std::optional<IncomingFile> incoming_;
};

} // namespace ryn
