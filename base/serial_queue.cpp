#include "base/serial_queue.h"

#include "base/time_slices.h"

#include <QMetaObject>
#include <QTimer>

namespace ryn {

SerialQueue::SerialQueue(const QString& label, Latency latency)
    : label_(label)
    , thread_(new QThread)
    , context_(new QObject)
{
    thread_->setObjectName(label);
    context_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_->start();
    if (latency == Latency::interactive)
        async([] { askForShortTimeSlices(); });
}

SerialQueue::~SerialQueue()
{
    thread_->quit();
    if (isCurrent()) {
        // Destroyed by one of its own tasks: the thread cannot wait for itself, so it is left
        // to end once that task returns, and deleted then by the thread that created it.
        QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
        return;
    }
    thread_->wait();
    delete thread_;
}

void SerialQueue::async(std::function<void()> task) const
{
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

void SerialQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> task) const
{
    // The timer is armed from the queue itself so that it belongs to the queue's thread. Always
    // precise: a coarse timer may fire 5 % late, more than a wait of a few milliseconds can spare.
    QObject* context = context_;
    async([context, delay, task = std::move(task)]() mutable {
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(task));
    });
}

void SerialQueue::runBlocking(const std::function<void()>& task) const
{
    QMetaObject::invokeMethod(context_, [&task] { task(); }, Qt::BlockingQueuedConnection);
}

} // namespace ryn
