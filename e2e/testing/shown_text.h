#pragma once

#include "e2e/testing/printed_picture.h"
#include "e2e/testing/read_words.h"
#include "platform/process/tied_process.h"
#include "platform/x11/shown_windows.h"
#include "viewer/window/testing/screen_pixels.h"

#include <QBuffer>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>

namespace ryn::test {

// What tesseract reads in a picture of the screen, in the form asked for ("tsv" for words with
// their places); what went wrong when it read nothing.
inline QString tesseractReading(const QImage& picture, const QStringList& form = {})
{
    QByteArray png;
    QBuffer buffer(&png);
    if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return QStringLiteral("(no picture)");
    TiedProcess reader;
    // One thread: beside other tests its threads only wait for one another.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    reader.setProcessEnvironment(environment);
    reader.start(QStringLiteral("tesseract"),
                 QStringList {QStringLiteral("stdin"), QStringLiteral("stdout"), QStringLiteral("--psm"), QStringLiteral("11")}
                     + form);
    if (!reader.waitForStarted(10000))
        return QStringLiteral("(tesseract did not start: %1)").arg(reader.errorString());
    reader.write(png);
    reader.closeWriteChannel();
    if (!reader.waitForFinished(30000)) {
        reader.kill();
        reader.waitForFinished();
        return QStringLiteral("(tesseract took too long)");
    }
    const QString text = QString::fromUtf8(reader.readAllStandardOutput());
    return text.trimmed().isEmpty() ? QString::fromUtf8(reader.readAllStandardError()) : text;
}

// The words a picture of the screen shows, read as a person reads them: by tesseract, from the
// picture as print. Runs of blanks become one; compare them with reads().
inline QString shownText(const QImage& picture)
{
    return tesseractReading(asPrint(picture)).simplified();
}

// Where a word shows in a picture of the screen, in the picture's pixels, as a person finds it to
// click it; nothing when it does not show.
inline std::optional<QRect> shownWord(const QImage& picture, const QString& word)
{
    // Columns: level, page, block, paragraph, line, word, left, top, width, height, confidence, text.
    const QStringList rows = tesseractReading(asPrint(picture), {QStringLiteral("tsv")}).split(u'\n');
    for (const QString& row : rows) {
        const QStringList columns = row.split(u'\t');
        if (columns.size() == 12 && !columns[11].trimmed().isEmpty() && reads(columns[11], word))
            return QRect(columns[6].toInt() / printScale, columns[7].toInt() / printScale,
                         columns[8].toInt() / printScale, columns[9].toInt() / printScale);
    }
    return std::nullopt;
}

// The words the one shown window of that title on `display` (a screen of `screen` size) shows, in
// `part` of it (in the window's coordinates; all of it when empty), once they read as `words`
// (reads()); what it last showed when they did not come within `timeoutMs`.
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
            const QRect read = part.isEmpty() ? windows.front() : part.translated(windows.front().topLeft());
            shown = shownText(screenPixels(display, whole).copy(read.intersected(whole)));
            return reads(shown, words);
        },
        timeoutMs);
    return shown;
}

} // namespace ryn::test
