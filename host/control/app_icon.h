#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace ryn {

// An application's icon as it travels in the application list: drawn into 48 x 48 pixels, stored
// as PNG, sent as base64 with the hash the viewer caches it under.
struct AppIcon {
    QString base64;
    QString hash;

    static constexpr int side = 48;

    // Nothing for a null image or when PNG encoding fails.
    static std::optional<AppIcon> encode(const QImage& source);

    // The image of a desktop entry's Icon value: an absolute file path, or a name looked up in the
    // icon theme (which needs a QGuiApplication). A null image when nothing usable is found.
    static QImage fromDesktopIcon(const QString& icon);

    // The window's own icon, from its _NET_WM_ICON value (width, height, then ARGB pixels, for one
    // or more sizes): the smallest size of at least 48 pixels, else the largest. A null image for
    // a value that is empty or does not add up.
    static QImage fromWindowIcon(const std::vector<quint32>& value);
};

} // namespace ryn
