#pragma once

#include "platform/x11/shown_windows.h"
#include "viewer/window/testing/screen_pixels.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QTest>

namespace ryn::test {

// The words a picture of the screen shows, read as a person reads them: by tesseract. Runs of
// blanks become one; what tesseract says went wrong when it read nothing.
inline QString shownText(const QImage& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return QStringLiteral("(no picture)");
    QProcess reader;
    // One thread: beside other tests its threads only wait for one another.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    reader.setProcessEnvironment(environment);
    reader.start(QStringLiteral("tesseract"), {QStringLiteral("stdin"), QStringLiteral("stdout"), QStringLiteral("--psm"),
                                               QStringLiteral("11")});
    if (!reader.waitForStarted(10000))
        return QStringLiteral("(tesseract did not start: %1)").arg(reader.errorString());
    reader.write(png);
    reader.closeWriteChannel();
    if (!reader.waitForFinished(30000)) {
        reader.kill();
        reader.waitForFinished();
        return QStringLiteral("(tesseract took too long)");
    }
    const QString text = QString::fromUtf8(reader.readAllStandardOutput()).simplified();
    return text.isEmpty() ? QString::fromUtf8(reader.readAllStandardError()).simplified() : text;
}

// The words the one shown window of that title on `display` (a screen of `screen` size) shows, in
// `part` of it (in the window's coordinates; all of it when empty), once they hold `words` (in any
// case), read as a person reads them; what it last showed when they did not come within
// `timeoutMs`.
inline QString windowSays(XDisplay& display, QSize screen, const QString& title, const QString& words, int timeoutMs,
                          const QRect& part = {})
{
    QString shown;
    (void)QTest::qWaitFor(
        [&] {
            const QList<QRect> windows = shownWindowsTitled(display, title);
            if (windows.size() != 1)
                return false;
            const QRect whole(QPoint(0, 0), screen);
            if (part.isEmpty()) {
                shown = shownText(screenPixels(display, whole).copy(windows.front().intersected(whole)));
            } else {
                // A strip of small text, such as a bar's, reads well only enlarged.
                const QImage strip = screenPixels(display, whole).copy(part.translated(windows.front().topLeft()).intersected(whole));
                shown = shownText(strip.scaled(strip.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            }
            return shown.contains(words, Qt::CaseInsensitive);
        },
        timeoutMs);
    return shown;
}

} // namespace ryn::test
