#include "viewer/client/testing/picture_recorder.h"

#include "platform/codec/testing/synthetic_pictures.h"

#include <QTest>

namespace ryn::testing {

std::function<void(const DecodedPicture&)> PictureRecorder::handler()
{
    return [this](const DecodedPicture& picture) {
        QMutexLocker lock(&lock_);
        pictures_.append(picture);
        lastThread_ = QThread::currentThread();
    };
}

QList<DecodedPicture> PictureRecorder::pictures() const
{
    QMutexLocker lock(&lock_);
    return pictures_;
}

qsizetype PictureRecorder::count() const
{
    QMutexLocker lock(&lock_);
    return pictures_.size();
}

QList<int> PictureRecorder::numbers() const
{
    QList<int> out;
    for (const DecodedPicture& picture : pictures())
        out.append(pictureNumber(picture).value_or(-1));
    return out;
}

QThread* PictureRecorder::lastThread() const
{
    QMutexLocker lock(&lock_);
    return lastThread_;
}

bool PictureRecorder::waitFor(qsizetype wanted, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return count() >= wanted; }, timeoutMs);
}

} // namespace ryn::testing
