/*
 * Formats the session figures: byte counts, network text flattened to one line, and elapsed time.
 * SessionFigures hands the same functions to QML.
 */
#include "panel/session_figures.h"

namespace ryn {

namespace {

qint64 wholeKilobytes(qint64 bytes)
{
    return std::max<qint64>(bytes, 0) / 1024;
}

} // namespace

QString kilobytesText(qint64 bytes)
{
    return QString::number(wholeKilobytes(bytes)) + QStringLiteral(" KB");
}

QString formatBytes(qint64 bytes)
{
    constexpr qint64 megabyte = 1024 * 1024;
    if (bytes < megabyte)
        return kilobytesText(bytes);
    // 1,572,864 bytes give 1,536 whole kilobytes, and 1536 / 1024 prints as "1.5 MB".
    return QString::asprintf("%.1f MB", double(wholeKilobytes(bytes)) / 1024.0);
}

QString singleLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    bool inRun = false;
    for (const QChar c : text) {
        const bool control = c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                          || c.category() == QChar::Separator_Paragraph;
        // inRun records whether the previous character was a control. Only the first of a run adds
        // the blank, so "a\r\n\tb" becomes "a b".
        if (control && !inRun)
            line.append(u' ');
        else if (!control)
            line.append(c);
        inRun = control;
    }
    return line;
}

QString elapsedText(const QDateTime& since, const QDateTime& now)
{
    const qint64 seconds = std::max<qint64>(since.secsTo(now), 0);
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
    // Minutes wrap each hour through seconds / 60 % 60; 3,725 seconds give "1:02:05".
    return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(twoDigits(seconds / 60 % 60), twoDigits(seconds % 60));
}

QString SessionFigures::elapsed(const QDateTime& since) const
{
    // Measured against the current UTC time; since secsTo compares instants, the start's time zone
    // does not change the span.
    return since.isValid() ? elapsedText(since, QDateTime::currentDateTimeUtc()) : QString();
}

} // namespace ryn
