/*
 * Collects the pictures a display layer hands on and checks them against the stream's source
 * pictures. Every access goes through one mutex, because the handler may run on another thread.
 * numbers() reads the number drawn in each picture, and showsInOrder() walks the shown pictures
 * through the sent list, requiring order and a PSNR above 30.
 */
#include "viewer/client/testing/picture_recorder.h"

#include "platform/codec/testing/psnr.h"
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
    // qWaitFor processes events while it polls, so deliveries queued to this thread can still
    // arrive.
    return QTest::qWaitFor([&] { return count() >= wanted; }, timeoutMs);
}


bool PictureRecorder::waitForNumber(int number, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return numbers().contains(number); }, timeoutMs);
}

QList<PictureRecorder::Sent> PictureRecorder::sent(const EncodedStream& stream, int first, int last)
{
    QList<Sent> out;
    // Both ends are included, so first 3 and last 9 give seven entries.
    for (int number = first; number <= last; ++number)
        out.append({number, stream.picture(number)});
    return out;
}

bool PictureRecorder::showsInOrder(const QList<Sent>& sent, bool mayPassOver) const
{
    const QList<DecodedPicture> shown = pictures();
    qsizetype next = 0;
    for (const DecodedPicture& picture : shown) {
        const int number = pictureNumber(picture).value_or(-1);
        const qsizetype at = [&] {
            // Without mayPassOver only the next sent entry may match. With it the search runs to
            // the end, so skipping ahead is allowed but going back never is.
            for (qsizetype i = next; i < (mayPassOver ? sent.size() : std::min(next + 1, sent.size())); ++i)
                if (sent[i].number == number)
                    return i;
            return qsizetype(-1);
        }();
        // A picture fails when it matches no remaining entry, or when its PSNR against its source
        // is 30 or lower.
        if (at < 0 || psnr(picture, sent[at].picture) <= 30) {
            qWarning("picture %d out of order or far from its source; shown: %s", number,
                     qPrintable(QDebug::toString(numbers())));
            return false;
        }
        next = at + 1;
    }
    // The last sent picture must be shown. With sent 3..9, a final shown 8 leaves next at 6, not
    // 7.
    return next == sent.size();
}

} // namespace ryn::testing
