#include "host/server/phien_khach.h"

#include <QTimer>

namespace ryn {

PhienKhach::PhienKhach(CaptureSource* capture, QObject* parent) : QObject(parent), encoder(capture)
{
    connect(&L10n::shared(), &L10n::langChanged, this, &PhienKhach::qualityNoteChanged);
}

PhienKhach::~PhienKhach() = default;

void PhienKhach::addSent(qint64 frames, qint64 bytes)
{
    if (frames != 0) {
        framesSent_ += frames;
        emit framesSentChanged();
    }
    if (bytes != 0) {
        bytesSent_ += bytes;
        emit bytesSentChanged();
    }
}

QString PhienKhach::qualityNote() const
{
    return qualityNote_.in(L10n::shared());
}

void PhienKhach::setQualityNote(const UserText& note)
{
    if (note == qualityNote_)
        return;
    qualityNote_ = note;
    emit qualityNoteChanged();
}

void PhienKhach::setGhiChuDuongTruyen(const QString& note)
{
    if (note == ghiChuDuongTruyen_)
        return;
    ghiChuDuongTruyen_ = note;
    emit ghiChuDuongTruyenChanged();
}

void PhienKhach::stopAdaptTimer()
{
    if (!adaptTimer)
        return;
    adaptTimer->stop();
    adaptTimer->deleteLater();
    adaptTimer = nullptr;
}

} // namespace ryn
