#pragma once

#include "host/capture/screen_encoder.h"
#include "host/server/adaptation/delivery_ledger.h"
#include "host/server/link_state.h"
#include "host/server/sent_pictures.h"

#include <QObject>
#include <QSize>

#include <atomic>
#include <memory>

class QTimer;

namespace ryn {

class CaptureSource;

// The guest session: what the host knows about the viewer it serves now, and the one screen
// encoder that feeds it. The server makes one and reuses it from guest to guest; a session's start
// and end reset what belongs to one guest.
//
// Threads: the properties the panel shows change on the main thread; the link profile, the last
// message and the adaptation's timer belong to the server queue; the figures and the counters the
// encoder's threads touch are safe from any thread.
class PhienKhach : public QObject, public LinkState {
    Q_OBJECT
    Q_PROPERTY(qint64 framesSent READ framesSent NOTIFY framesSentChanged)
    Q_PROPERTY(qint64 bytesSent READ bytesSent NOTIFY bytesSentChanged)
    Q_PROPERTY(QString qualityNote READ qualityNote NOTIFY qualityNoteChanged)
    Q_PROPERTY(QString sentPicture READ sentPicture NOTIFY sentPictureChanged)
    Q_PROPERTY(QString ghiChuDuongTruyen READ ghiChuDuongTruyen NOTIFY ghiChuDuongTruyenChanged)

public:
    // `serverQueue` is the queue that drives the encoder.
    explicit PhienKhach(CaptureSource* capture, QLatin1String serverQueue = ThreadAffinity::mainThread,
                        QObject* parent = nullptr);
    ~PhienKhach() override;

    ScreenEncoder& encoder() { return encoder_; }

    // Main thread.
    qint64 framesSent() const { return framesSent_; }
    qint64 bytesSent() const { return bytesSent_; }
    // In the language shown now.
    QString qualityNote() const;
    // The size of the pictures sent now and their rate (SentPictures), and whether the link holds
    // them narrower than the guest's choice, in the language shown now; empty before the guest's
    // first picture.
    QString sentPicture() const;
    // The one-line account of the link, refreshed four times a second while the viewer reports.
    const QString& ghiChuDuongTruyen() const { return ghiChuDuongTruyen_; }
    void setQualityNote(const UserText& note) override;
    void setGhiChuDuongTruyen(const QString& note) override;

    // The server's steps of a guest, on the server queue. A guest starts under the default
    // ceiling, its figures and note cleared, the default link profile in force until its own
    // arrives; its rate is the adaptation's to set.
    void startGuest();
    // The session's tick timer; the one it replaces is stopped.
    void adoptAdaptTimer(QTimer* timer);
    void stopAdaptTimer();
    void stampClientMessage(const QDateTime& at)
    {
        Q_ASSERT(serverQueue_.isCurrent());
        lastClientMessage_ = at;
    }
    // The guest is gone: the rate returns to the default and the pending figures are cleared.
    void guestLeft();
    void resetPending() { pending_->reset(); }
    bool linkProfileArrived() const { return daNhanLinkProfile_; }

    // The send path's counters; any thread. The pending figures are shared with the send
    // completions, which may outlive a session.
    PendingWrites& pending() { return *pending_; }
    std::weak_ptr<PendingWrites> pendingHandle() const { return pending_; }
    void frameDropped() { ++droppedFrames_; }
    void videoForwarded(qint64 pts, qint64 bytes) { delivery_.forwarded(pts, bytes); }
    double queueingMsGanNhat() const { return queueingMsGanNhat_; }
    // The frames and bytes sent count for one session at a time, the guest's own: the server
    // queue begins a session's count at zero; the send path counts what it sends for the session
    // it was sent in (read from any thread), and the main thread adds it to that session's count
    // alone.
    void beginSentFigures();
    quint64 sentFiguresSession() const { return sentFiguresSession_.load(); }
    void addSent(quint64 session, qint64 frames, qint64 bytes);
    // A picture of that size, captured at `pts` (microseconds on the capture's clock), left for
    // the guest. Counted on the main thread.
    void pictureSent(QSize size, qint64 pts);

    // LinkState.
    SoLieuMayKhach& soLieuKhach() override { return soLieuKhach_; }
    const SoLieuMayKhach& soLieuKhach() const { return soLieuKhach_; }
    const LinkProfile& linkProfile() const override { return linkProfileHienTai_; }
    void adoptLinkProfile(const LinkProfile& profile, qint64 bitrateCap, qint64 linkBitsPerSecond, bool freeResolutionSteps) override;
    void linkProfileApplied() override { daNhanLinkProfile_ = true; }
    qint64 linkBitsPerSecond() const override { return linkBitsPerSecond_; }
    void setLinkBitsPerSecond(qint64 bitsPerSecond) override { linkBitsPerSecond_ = bitsPerSecond; }
    qint64 bitrateCap() const override { return bitrateCap_; }
    double lanDoiBacPhanGiai() const override { return lanDoiBacPhanGiai_; }
    void widthStepped(double at) override { lanDoiBacPhanGiai_ = at; }
    PendingWrites::Figures pendingFigures() const override { return pending_->figures(); }
    qint64 videoBytesForwarded() const override { return delivery_.total(); }
    std::optional<qint64> videoBytesThrough(qint64 pts) const override { return delivery_.through(pts); }
    qint64 droppedFrames() const override { return droppedFrames_; }
    void dropsReported(qint64 frames) override { droppedFrames_ -= frames; }
    void setQueueingMsGanNhat(double ms) override { queueingMsGanNhat_ = ms; }
    void setPictureHeldByLink(bool held) override;
    bool pictureHeldByLink() const override { return pictureHeldByLink_; }
    QDateTime lastClientMessage() const override { return lastClientMessage_; }

signals:
    void framesSentChanged();
    void bytesSentChanged();
    void qualityNoteChanged();
    void sentPictureChanged();
    void ghiChuDuongTruyenChanged();

private:
    // Reads the rate of the pictures sent, each second while it may change, and draws their line.
    void countSentPictures();
    // Draws the line of the pictures sent up again.
    void refreshSentPicture();
    void clearSentPictures();
    void setSent(qint64 frames, qint64 bytes);

    const ThreadAffinity serverQueue_;
    ScreenEncoder encoder_;

    // Main thread.
    qint64 framesSent_ = 0;
    qint64 bytesSent_ = 0;
    quint64 countedSession_ = 0;
    UserText qualityNote_;
    SentPictures sentPictures_;
    UserText sentPicture_;
    QTimer* sentPictureTimer_;
    QString ghiChuDuongTruyen_;

    // Any thread.
    std::atomic<quint64> sentFiguresSession_ = 0;
    std::atomic<qint64> droppedFrames_ = 0;
    DeliveryLedger delivery_;
    std::atomic<qint64> linkBitsPerSecond_ = EncoderRate::defaultBitsPerSecond;
    std::atomic<qint64> bitrateCap_ = EncoderRate::defaultBitsPerSecond;
    std::atomic<double> queueingMsGanNhat_ = -1.0;
    SoLieuMayKhach soLieuKhach_;
    const std::shared_ptr<PendingWrites> pending_ = std::make_shared<PendingWrites>();
    std::atomic<bool> daNhanLinkProfile_ = false;
    std::atomic<bool> pictureHeldByLink_ = false;
    std::atomic<double> lanDoiBacPhanGiai_ = 0;

    // Server queue.
    QDateTime lastClientMessage_;
    LinkProfile linkProfileHienTai_;
    QTimer* adaptTimer_ = nullptr;
};

} // namespace ryn
