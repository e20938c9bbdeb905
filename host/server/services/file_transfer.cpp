#include "host/server/services/file_transfer.h"

namespace ryn {

void FileTransfer::handleMessage(StreamMessage::Type type, const QByteArray& payload, const net::SessionConnection::Ptr&)
{
    switch (type) {
    case StreamMessage::fileStart:
        receiver_.beginFileReceive(payload);
        break;
    case StreamMessage::fileData:
        receiver_.receiveFileData(payload);
        break;
    case StreamMessage::fileEnd:
        if (const std::optional<QString> stored = receiver_.finishFileReceive(payload))
            QMetaObject::invokeMethod(this, [this, name = *stored] { setLastReceivedFile(name); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void FileTransfer::setLastReceivedFile(const QString& name)
{
    // Every stored file is news to the panel, also one stored under the name of the one before
    // (which the user may have moved away meanwhile).
    lastReceivedFile_ = name;
    emit lastReceivedFileChanged();
}

} // namespace ryn
