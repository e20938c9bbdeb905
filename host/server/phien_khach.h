#pragma once

#include "host/capture/screen_encoder.h"
#include "host/server/adaptation/link_profile.h"
#include "host/server/adaptation/so_lieu_may_khach.h"
#include "host/server/pending_writes.h"
#include "protocol/store/user_text.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QTimer;

namespace ryn {

class CaptureSource;

// The guest session: what the host knows about the viewer it serves now, and the one screen
// encoder that feeds it. The server makes one and reuses it from guest to guest; a session's start
// and end reset what belongs to one guest.
//
// Threads: the properties the panel shows change on the main thread; the adaptation fields belong
// to the server queue; the pending figures and the counters the encoder's threads touch are
// safe from any thread.
class PhienKhach : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 framesSent READ framesSent NOTIFY framesSentChanged)
    Q_PROPERTY(qint64 bytesSent READ bytesSent NOTIFY bytesSentChanged)
    Q_PROPERTY(QString qualityNote READ qualityNote NOTIFY qualityNoteChanged)
    Q_PROPERTY(QString ghiChuDuongTruyen READ ghiChuDuongTruyen NOTIFY ghiChuDuongTruyenChanged)

public:
    static constexpr qint64 defaultBitrate = 3000000;

    explicit PhienKhach(CaptureSource* capture, QObject* parent = nullptr);
    ~PhienKhach() override;

    ScreenEncoder encoder;

    // Main thread.
    qint64 framesSent() const { return framesSent_; }
    qint64 bytesSent() const { return bytesSent_; }
    // In the language shown now.
    QString qualityNote() const;
    // The one-line account of the link, refreshed four times a second while the viewer reports.
    const QString& ghiChuDuongTruyen() const { return ghiChuDuongTruyen_; }
    void addSent(qint64 frames, qint64 bytes);
    void setQualityNote(const UserText& note);
    void setGhiChuDuongTruyen(const QString& note);

    // Any thread.
    std::atomic<qint64> droppedFrames = 0;      // frames dropped on a congested path
    std::atomic<qint64> videoBytesForwarded = 0; // the encoder's output handed to the viewers, ever
    std::atomic<qint64> currentBitrate = defaultBitrate;
    std::atomic<qint64> bitrateCap = defaultBitrate;
    std::atomic<double> queueingMsGanNhat = -1.0; // the latest queueing delay; -1 when unknown
    SoLieuMayKhach soLieuKhach;                    // what the viewer reports of its link

    // The pending figures are shared with the send completions, which may outlive a session.
    PendingWrites& pending() { return *pending_; }
    std::weak_ptr<PendingWrites> pendingHandle() const { return pending_; }
    void resetPending() { pending_->reset(); }

    // The viewer's link profile has been applied; the first `hello` waits a moment for it.
    std::atomic<bool> daNhanLinkProfile = false;
    // When the resolution steps last changed the width, in media-time seconds.
    std::atomic<double> lanDoiBacPhanGiai = 0;

    // Server queue.
    QDateTime lastClientMessage; // the last message dispatched from the controlling viewer
    LinkProfile linkProfileHienTai; // the viewer's latest link profile
    QTimer* adaptTimer = nullptr;
    void stopAdaptTimer();

signals:
    void framesSentChanged();
    void bytesSentChanged();
    void qualityNoteChanged();
    void ghiChuDuongTruyenChanged();

private:
    qint64 framesSent_ = 0;
    qint64 bytesSent_ = 0;
    UserText qualityNote_;
    QString ghiChuDuongTruyen_;
    const std::shared_ptr<PendingWrites> pending_ = std::make_shared<PendingWrites>();
};

} // namespace ryn
