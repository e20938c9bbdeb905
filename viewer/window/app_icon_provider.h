#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

namespace ryn {

// The icons of the host's applications for the views, as "image://ryn-app-icon/<hash>": an
// entry's base64 PNG text is handed in under its hash and decoded when a view asks. Only text that
// is strict base64 of a PNG image of a sane size decodes; anything else is one transparent pixel,
// which the views show as the placeholder symbol. Any thread.
class AppIconProvider : public QQuickImageProvider {
public:
    static constexpr QLatin1StringView providerId{"ryn-app-icon"};
    // Icons are drawn at most this big; bigger ones are scaled down while they are read.
    static constexpr int largestSide = 256;
    // Images whose header claims more pixels than this are not read at all.
    static constexpr qint64 largestSourcePixels = 1024LL * 1024;

    AppIconProvider();

    // The image's address for a view, the text kept until a view asks; empty for no icon.
    static QString source(const QString& base64Png);
    // The image, at most `largestSide` on each side (and within `requested` when given); empty
    // when the text is not strict base64 of a PNG image or the image is too big.
    static QImage decode(const QString& base64Png, QSize requested = {});

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace ryn
