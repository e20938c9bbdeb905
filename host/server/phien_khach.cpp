/*
 * Holds the state of the guest session: the encoder, the link profile, the bit rate and its
 * ceiling, the adapt timer, and the panel's notes and sent-picture figures. Session starts and
 * ends run on the server queue. The panel values change on the object's own thread, so
 * server-queue methods post that work there. `beginSentFigures` numbers each session, and
 * `addSent` ignores counts from earlier ones. A one-second timer refreshes the sent-picture line
 * while pictures keep coming and stops once they stop.
 */
#include "host/server/phien_khach.h"

#include "base/main_thread.h"
#include "base/media_time.h"

#include <QMetaObject>
#include <QTimer>

#include <limits>
#include <utility>

namespace ryn {

PhienKhach::PhienKhach(CaptureSource* capture, QLatin1String serverQueue, QObject* parent)
    : QObject(parent)
    , serverQueue_(serverQueue)
    , encoder_(capture, CompressionSession::open, mediaTime, serverQueue)
    , sentPictures_(mediaTime())
    , sentPictureTimer_(new QTimer(this))
{
    // Both texts are built from `UserText` in the current language, so a change of language
    // signals that both may read differently.
    connect(&L10n::shared(), &L10n::langChanged, this, &PhienKhach::qualityNoteChanged);
    connect(&L10n::shared(), &L10n::langChanged, this, &PhienKhach::sentPictureChanged);
    // The rate in the sent-picture line is refreshed once a second.
    sentPictureTimer_->setInterval(1000);
    connect(sentPictureTimer_, &QTimer::timeout, this, &PhienKhach::countSentPictures);
}

PhienKhach::~PhienKhach() = default;

void PhienKhach::beginSentFigures()
{
    Q_ASSERT(serverQueue_.isCurrent());
    const quint64 session = ++sentFiguresSession_;
    // Posting a zero count makes the panel show 0 frames and 0 bytes once it runs, before this
    // session sends anything.
    QMetaObject::invokeMethod(this, [this, session] { addSent(session, 0, 0); }, Qt::QueuedConnection);
}

void PhienKhach::addSent(quint64 session, qint64 frames, qint64 bytes)
{
    Q_ASSERT(onThreadOf(this));
    // What a session before the one counted now sent is not this one's; the first count of a later
    // session starts it from nothing.
    if (session < countedSession_)
        return;
    const bool later = session > countedSession_;
    countedSession_ = session;
    // Example: with session 4 at 10 frames, `addSent(4, 2, 500)` gives 12 frames; `addSent(5, 2,
    // 500)` restarts at 2; a later `addSent(3, …)` changes nothing.
    setSent(later ? frames : framesSent_ + frames, later ? bytes : bytesSent_ + bytes);
}

void PhienKhach::setSent(qint64 frames, qint64 bytes)
{
    // Each signal fires only when its value actually changes.
    if (std::exchange(framesSent_, frames) != frames)
        emit framesSentChanged();
    if (std::exchange(bytesSent_, bytes) != bytes)
        emit bytesSentChanged();
}

QString PhienKhach::qualityNote() const
{
    return qualityNote_.in(L10n::shared());
}

QString PhienKhach::sentPicture() const
{
    return sentPicture_.in(L10n::shared());
}

void PhienKhach::pictureSent(QSize size, qint64 pts)
{
    Q_ASSERT(onThreadOf(this));
    // The `pts` in microseconds becomes seconds, as in `double(pts) / 1e6`, to match media time.
    sentPictures_.pictureSent(size, double(pts) / 1e6, double(encoder_.config().fps), mediaTime());
    // The first picture after a pause shows its size at once; the rate comes with the timer's ticks.
    if (sentPictureTimer_->isActive())
        return;
    refreshSentPicture();
    sentPictureTimer_->start();
}

void PhienKhach::countSentPictures()
{
    const double now = mediaTime();
    sentPictures_.readRate(now);
    // The timer stops once `sentPictures_` is no longer counting; it is started again by the next
    // picture.
    if (!sentPictures_.counting(now))
        sentPictureTimer_->stop();
    refreshSentPicture();
}

void PhienKhach::refreshSentPicture()
{
    // With no line to show, the empty `UserText` is compared, so clearing signals only once.
    const UserText line = sentPictures_.line(pictureHeldByLink_).value_or(UserText());
    if (line == sentPicture_)
        return;
    sentPicture_ = line;
    emit sentPictureChanged();
}

void PhienKhach::clearSentPictures()
{
    sentPictures_.clear();
    sentPictureTimer_->stop();
    refreshSentPicture();
}

void PhienKhach::setPictureHeldByLink(bool held)
{
    // Callable from any thread: the exchange notices a change, and only then is the refresh posted
    // to this object's thread.
    if (pictureHeldByLink_.exchange(held) != held)
        QMetaObject::invokeMethod(this, [this] { refreshSentPicture(); }, Qt::QueuedConnection);
}

void PhienKhach::setQualityNote(const UserText& note)
{
    Q_ASSERT(onThreadOf(this));
    if (note == qualityNote_)
        return;
    qualityNote_ = note;
    emit qualityNoteChanged();
}

void PhienKhach::setGhiChuDuongTruyen(const QString& note)
{
    Q_ASSERT(onThreadOf(this));
    if (note == ghiChuDuongTruyen_)
        return;
    ghiChuDuongTruyen_ = note;
    emit ghiChuDuongTruyenChanged();
}

void PhienKhach::startGuest()
{
    Q_ASSERT(serverQueue_.isCurrent());
    droppedFrames_ = 0;
    bitrateCap_ = EncoderRate::defaultBitsPerSecond;
    // Until its own arrives, the guest is steered by no profile but the defaults: the previous
    // guest's parity, width or mode must not carry over.
    linkProfileHienTai_ = {};
    // This is cleared so that the first profile of the new guest is awaited again.
    daNhanLinkProfile_ = false;
    // The panel setters assert this object's thread, so they are posted rather than called from
    // the server queue.
    QMetaObject::invokeMethod(this, [this] {
        setQualityNote({});
        clearSentPictures();
    }, Qt::QueuedConnection);
}

void PhienKhach::adoptAdaptTimer(QTimer* timer)
{
    Q_ASSERT(serverQueue_.isCurrent());
    // At most one adapt timer is held: the previous one is stopped and freed before the new one is
    // taken.
    stopAdaptTimer();
    adaptTimer_ = timer;
}

void PhienKhach::stopAdaptTimer()
{
    Q_ASSERT(serverQueue_.isCurrent());
    if (!adaptTimer_)
        return;
    adaptTimer_->stop();
    // `deleteLater` frees it from its thread's event loop rather than right here.
    adaptTimer_->deleteLater();
    adaptTimer_ = nullptr;
}

void PhienKhach::guestLeft()
{
    Q_ASSERT(serverQueue_.isCurrent());
    // Only the rate and the pending writes are reset here; the ceiling and the profile are reset
    // by `startGuest`.
    linkBitsPerSecond_ = EncoderRate::defaultBitsPerSecond;
    resetPending();
}

void PhienKhach::adoptLinkProfile(const LinkProfile& profile, qint64 bitrateCap, qint64 linkBitsPerSecond, bool freeResolutionSteps)
{
    linkProfileHienTai_ = profile;
    bitrateCap_ = bitrateCap;
    linkBitsPerSecond_ = linkBitsPerSecond;
    // Setting the time of the last width step to the lowest double makes it infinitely old, so the
    // next step is not held back.
    if (freeResolutionSteps)
        lanDoiBacPhanGiai_ = std::numeric_limits<double>::lowest();
}

} // namespace ryn
