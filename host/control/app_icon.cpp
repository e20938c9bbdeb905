/*
 * Turns application icons into the form the application list carries. encode scales any image onto
 * a transparent 48-pixel square, saves it as PNG, and pairs the base64 text with
 * AppRoster::iconHash of that text. The two readers supply its input. fromDesktopIcon reads an
 * absolute path directly, or asks the icon theme after completing the theme setup. fromWindowIcon
 * walks a _NET_WM_ICON array and copies the chosen size into an ARGB image.
 */
#include "host/control/app_icon.h"

#include "protocol/session/app_list.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>

namespace ryn {

namespace {

// Icons larger than this are not icons; a hostile property cannot make us allocate more.
constexpr quint32 maxIconSide = 1024;

// Without a desktop session (a bare X server, the offscreen platform) Qt knows neither an icon
// theme nor where themes live; the freedesktop.org defaults fill what the platform left empty.
void completeIconThemeSetup()
{
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("hicolor"));
    // Only missing folders are appended, and the paths are set only when something was added, so
    // running this before every theme lookup leaves a complete list untouched.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList wanted {QDir::homePath() + QStringLiteral("/.icons")};
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        wanted << folder + QStringLiteral("/icons");
    bool changed = false;
    for (const QString& path : wanted) {
        if (!paths.contains(path)) {
            paths << path;
            changed = true;
        }
    }
    if (changed)
        QIcon::setThemeSearchPaths(paths);
    const QString pixmaps = QStringLiteral("/usr/share/pixmaps");
    if (!QIcon::fallbackSearchPaths().contains(pixmaps))
        QIcon::setFallbackSearchPaths(QIcon::fallbackSearchPaths() << pixmaps);
}

} // namespace

std::optional<AppIcon> AppIcon::encode(const QImage& source)
{
    if (source.isNull())
        return std::nullopt;
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        // Source mode copies the scaled pixels with their alpha instead of blending them over the
        // transparent fill.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, side, side), source);
    }
    QByteArray png;
    QBuffer buffer(&png);
    // A failed open, a failed save or an empty result all give nothing, never an icon with empty
    // text.
    if (!buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    AppIcon icon;
    icon.base64 = QString::fromLatin1(png.toBase64());
    icon.hash = AppRoster::iconHash(icon.base64);
    return icon;
}

QImage AppIcon::fromDesktopIcon(const QString& icon)
{
    if (icon.isEmpty())
        return {};
    if (QFileInfo(icon).isAbsolute())
        return QImageReader(icon).read();
    // Theme lookup needs a GUI application; a bare QCoreApplication, or none at all, gives a null
    // image.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    completeIconThemeSetup();
    const QIcon themed = QIcon::fromTheme(icon);
    if (themed.isNull())
        return {};
    return themed.pixmap(QSize(side, side)).toImage();
}

QImage AppIcon::fromWindowIcon(const std::vector<quint32>& value)
{
    QImage best;
    size_t at = 0;
    // Each record is width, height, then width*height pixels; fewer than two words left ends the
    // walk.
    while (at + 2 <= value.size()) {
        const quint32 width = value[at];
        const quint32 height = value[at + 1];
        // A bad record ends the walk but keeps what was already picked: a 16 and a 64 record with
        // the last word cut still give the 16 image.
        if (width == 0 || height == 0 || width > maxIconSide || height > maxIconSide
            || value.size() - at - 2 < size_t(width) * height)
            return best;
        const quint32* pixels = value.data() + at + 2;
        // The offset moves past each record before the choice, so skipped records are stepped over
        // too.
        at += 2 + size_t(width) * height;
        // Only widths are compared. With 16 then 64, the 16 is taken because nothing was picked
        // yet; the 64 replaces it because 16 is under 48 and 64 is wider. A later 128 would not
        // replace the 64, since it is not narrower.
        const bool better = best.isNull() || (best.width() < side && int(width) > best.width())
            || (int(width) >= side && int(width) < best.width());
        if (!better)
            continue;
        // Format_ARGB32 stores one 32-bit ARGB word per pixel, so each row of the property copies
        // straight into its scan line.
        best = QImage(int(width), int(height), QImage::Format_ARGB32);
        for (quint32 y = 0; y < height; ++y)
            std::copy(pixels + size_t(y) * width, pixels + size_t(y + 1) * width,
                      reinterpret_cast<quint32*>(best.scanLine(int(y))));
    }
    return best;
}

} // namespace ryn
