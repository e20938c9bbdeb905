#pragma once

#include "host/server/services/file_receiver.h"
#include "host/server/session_service.h"

#include <QObject>
#include <QString>

namespace ryn {

// The files the controlling viewer sends (`fileStart`, `fileData`, `fileEnd`), received into the
// download folder, and the name the last complete one was stored under for the host's panel. A
// session that ends, or a server that stops, with a file still arriving leaves nothing of it.
//
// The messages are handled on the server queue; the property lives on the thread the object was
// made on (the main thread).
class FileTransfer : public QObject, public SessionService {
    Q_OBJECT
    Q_PROPERTY(QString lastReceivedFile READ lastReceivedFile NOTIFY lastReceivedFileChanged)

public:
    explicit FileTransfer(qint64 sizeCap = FileReceiver::defaultSizeCap, QObject* parent = nullptr)
        : QObject(parent), receiver_(sizeCap)
    {
    }

    QList<StreamMessage::Type> messageTypes() const override
    {
        return {StreamMessage::fileStart, StreamMessage::fileData, StreamMessage::fileEnd};
    }
    void handleMessage(StreamMessage::Type type, const QByteArray& payload,
                       const net::SessionConnection::Ptr& from) override;
    void sessionEnded() override { receiver_.closeIncomingFile(true); }
    void serverStopped() override { receiver_.closeIncomingFile(true); }

    // Empty until a file was stored.
    const QString& lastReceivedFile() const { return lastReceivedFile_; }

signals:
    void lastReceivedFileChanged();

private:
    void setLastReceivedFile(const QString& name);

    FileReceiver receiver_; // server queue
    QString lastReceivedFile_;
};

} // namespace ryn
