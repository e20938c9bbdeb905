#pragma once

#include "protocol/session/app_list.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace ryn::test {

// An application of a host's list, with an open window.
inline AppRoster::Entry appEntry(const QString& id, const QString& name, bool active = false, bool hidden = false,
                                 std::optional<QString> icon = std::nullopt)
{
    AppRoster::Entry entry;
    entry.id = id;
    entry.name = name;
    entry.active = active;
    entry.hidden = hidden;
    entry.windows = true;
    entry.icon = std::move(icon);
    return entry;
}

// An icon as the host sends it: base64 of a PNG image of one colour.
inline QString pngIcon(QSize size, QColor colour = QColor(0, 122, 255))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace ryn::test
