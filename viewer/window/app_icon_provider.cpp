#include "viewer/window/app_icon_provider.h"

#include "protocol/session/app_list.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QMutex>

namespace ryn {

namespace {

// The icon texts handed in, by hash. Forgotten all at once when they grow past a window's worth
// of lists, so a host that keeps sending new icons cannot make it grow without end.
class IconTexts {
public:
    static constexpr qsizetype most = 2048;

    void keep(const QString& hash, const QString& text)
    {
        QMutexLocker locker(&lock_);
        if (texts_.size() >= most && !texts_.contains(hash))
            texts_.clear();
        texts_.insert(hash, text);
    }

    QString find(const QString& hash) const
    {
        QMutexLocker locker(&lock_);
        return texts_.value(hash);
    }

private:
    mutable QMutex lock_;
    QHash<QString, QString> texts_;
};

IconTexts& iconTexts()
{
    static IconTexts texts;
    return texts;
}

// Enough for the largest image read, in megabytes.
constexpr int allocationLimitMb = 8;

} // namespace

AppIconProvider::AppIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QString AppIconProvider::source(const QString& base64Png)
{
    if (base64Png.isEmpty())
        return {};
    const QString hash = AppRoster::iconHash(base64Png);
    iconTexts().keep(hash, base64Png);
    return QStringLiteral("image://%1/%2").arg(providerId, hash);
}

QImage AppIconProvider::decode(const QString& base64Png, QSize requested)
{
    const QByteArray latin = base64Png.toLatin1();
    if (latin.isEmpty() || QString::fromLatin1(latin) != base64Png)
        return {};
    const auto bytes = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return {};
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoTransform(false);
    reader.setAllocationLimit(allocationLimitMb);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty() || qint64(full.width()) * full.height() > largestSourcePixels)
        return {};
    QSize bound(largestSide, largestSide);
    if (requested.isValid() && !requested.isEmpty())
        bound = bound.boundedTo(requested);
    if (full.width() > bound.width() || full.height() > bound.height())
        reader.setScaledSize(full.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

QImage AppIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    QImage image = decode(iconTexts().find(id), requestedSize);
    // A view that gets no image at all complains; one transparent pixel tells it to draw the
    // placeholder instead.
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    if (size)
        *size = image.size();
    return image;
}

} // namespace ryn
