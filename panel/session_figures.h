#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The byte counter of a session: whole kilobytes below one megabyte ("0 KB" up to 1,023 bytes),
// then megabytes with one decimal, worked out from the whole kilobytes ("1.0 MB" for 1,101,005
// bytes). A negative count reads as 0 KB.
QString formatBytes(qint64 bytes);
// The host's figure of bytes sent: whole kilobytes, however many ("0 KB" up to 1,023 bytes).
QString kilobytesText(qint64 bytes);
// A text from the network as one line: each run of line breaks and other control characters
// becomes one blank.
QString singleLine(const QString& text);
// The time a session has run: "m:ss" below an hour, then "h:mm:ss". A start in the future reads
// as "0:00".
QString elapsedText(const QDateTime& since, const QDateTime& now);

// These as the session card and the toasts read them, the elapsed time against the clock of now.
class SessionFigures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString bytes(qint64 count) const { return formatBytes(count); }
    Q_INVOKABLE QString kilobytes(qint64 count) const { return kilobytesText(count); }
    Q_INVOKABLE QString line(const QString& text) const { return singleLine(text); }
    // Empty for an invalid start.
    Q_INVOKABLE QString elapsed(const QDateTime& since) const;
};

} // namespace ryn
