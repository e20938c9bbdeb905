#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>

namespace ryn {

struct SingleInstanceTimes {
    // How long a later launch keeps trying to hand over its message.
    std::chrono::milliseconds handOver{5000};
};

// One running program per configuration folder. The first launch holds the folder's lock file
// and listens on a local socket beside it, which only its user can reach; a later launch finds
// the lock held and hands its message to the running program instead. A lock whose program is
// gone is taken over.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    using Times = SingleInstanceTimes;
    enum class Claim {
        first,      // this process holds the lock and listens
        forwarded,  // the running program took the message
        unanswered, // a program holds the lock but did not take the message in time
    };

    // Messages longer than this are refused.
    static constexpr qint64 maxMessage = 65536;

    explicit SingleInstance(const QString& folder, Times times = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Main thread. `message` goes to the running program when there is one; it holds no line feed.
    Claim claim(const QByteArray& message);

signals:
    // The message of a later launch, on the main thread.
    void messageReceived(const QByteArray& message);

private:
    void listen();
    bool handOver(const QByteArray& message);
    void serve(QLocalSocket* socket);

    const Times times_;
    const QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
};

} // namespace ryn
