#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

namespace ryn::test {

// What a fake was asked, in order, with the thread each call came on. Any thread.
class CallRecorder {
public:
    struct Call {
        QString name;
        QThread* thread = nullptr;
    };

    void record(const QString& name)
    {
        QMutexLocker lock(&lock_);
        calls_.append({name, QThread::currentThread()});
    }
    void clear()
    {
        QMutexLocker lock(&lock_);
        calls_.clear();
    }
    QList<Call> calls() const
    {
        QMutexLocker lock(&lock_);
        return calls_;
    }
    QStringList names() const
    {
        QStringList names;
        for (const Call& call : calls())
            names << call.name;
        return names;
    }
    // Whether every call came on that thread.
    bool allOn(QThread* thread) const
    {
        for (const Call& call : calls())
            if (call.thread != thread)
                return false;
        return true;
    }

private:
    mutable QMutex lock_;
    QList<Call> calls_;
};

} // namespace ryn::test
