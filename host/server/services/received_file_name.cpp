#include "host/server/services/received_file_name.h"

#include <QStringList>

namespace ryn {

namespace {

struct Parts {
    QString base;
    QString extension; // without its dot; empty when there is none
};

// The extension follows the last dot, unless that dot starts the name (".bashrc") or ends it.
Parts split(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {name, {}};
    return {name.left(dot), name.mid(dot + 1)};
}

QString join(const QString& base, const QString& extension)
{
    return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

qsizetype utf8Size(const QString& text)
{
    return text.toUtf8().size();
}

// Cuts whole characters off the end until the text fits `bytes`.
QString cutToFit(QString text, qsizetype bytes)
{
    while (!text.isEmpty() && utf8Size(text) > bytes) {
        text.chop(1);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

QString numberSuffix(int number)
{
    return QStringLiteral(" (%1)").arg(number);
}

// Shortens a name too long to be stored with a number, keeping its extension.
QString fitted(const QString& name)
{
    const qsizetype room = ReceivedFileName::maxBytes - utf8Size(numberSuffix(ReceivedFileName::highestNumber));
    if (utf8Size(name) <= room)
        return name;
    Parts parts = split(name);
    // An extension that would leave no room for the name itself counts as part of it.
    if (utf8Size(parts.extension) + 1 > room / 2)
        parts = {name, {}};
    const qsizetype extensionBytes = parts.extension.isEmpty() ? 0 : utf8Size(parts.extension) + 1;
    return join(cutToFit(parts.base, room - extensionBytes), parts.extension);
}

} // namespace

QString ReceivedFileName::sanitize(const QString& sent)
{
    if (sent.contains(QChar(0)))
        return defaultName;
    const QStringList components = sent.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return defaultName;
    // Judged once cut: a long name may keep nothing but the dots it starts with.
    const QString name = fitted(components.last());
    if (name.count(QLatin1Char('.')) == name.size())
        return defaultName;
    return name;
}

QString ReceivedFileName::candidate(const QString& name, int attempt)
{
    if (attempt == 0)
        return name;
    const int number = attempt + 1;
    if (number > highestNumber)
        return {};
    const Parts parts = split(name);
    return join(parts.base + numberSuffix(number), parts.extension);
}

} // namespace ryn
