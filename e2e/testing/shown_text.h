#pragma once

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QString>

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

} // namespace ryn::test
