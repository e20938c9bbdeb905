/*
 * Reads one .desktop file into a DesktopEntry. readGroup parses the size-limited UTF-8 file and
 * keeps the first value of each key in the "Desktop Entry" group. load then checks the type, name
 * and Exec line and fills in the fields, while localised picks a translated key in the order
 * localeSuffixes gives. escaped writes values that the unescaping in load reads back unchanged.
 */
#include "platform/desktop/desktop_entry.h"

#include "platform/desktop/exec_command.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

namespace ryn {

namespace {

// Real entries are a few kilobytes; anything far larger is not one.
constexpr qint64 maxFileSize = 256 * 1024;

// \s, \n, \t, \r and \\ of string values.
QString unescaped(const QString& value)
{
    QString result;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end of the value is kept as it stands.
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            result += c;
            continue;
        }
        // ++i also consumes the escaped character, so the three characters backslash, backslash, s
        // give one backslash and then s, not a space.
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': result += QLatin1Char(' '); break;
        case 'n': result += QLatin1Char('\n'); break;
        case 't': result += QLatin1Char('\t'); break;
        case 'r': result += QLatin1Char('\r'); break;
        case '\\': result += QLatin1Char('\\'); break;
        // An unknown escape keeps both characters, so a backslash followed by $ reaches the Exec
        // parser unchanged.
        default: result += c; result += next; break;
        }
    }
    return result;
}

// The key-value pairs of the "Desktop Entry" group; nothing when the file has no such group.
std::optional<QHash<QString, QString>> readGroup(const QString& path)
{
    QFile file(path);
    // A file over 256 KiB is refused before any of it is read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileSize)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.read(maxFileSize + 1));
    // Any invalid UTF-8 sequence sets hasError, and then the whole file is refused.
    if (decoder.hasError())
        return std::nullopt;
    QHash<QString, QString> values;
    bool inGroup = false;
    bool seenGroup = false;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        // trimmed also drops a trailing carriage return, so files with CRLF line ends parse the
        // same way.
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Every group header resets inGroup, so keys of later groups such as "[Desktop Action
            // New]" are skipped, and a second "[Desktop Entry]" header turns reading back on.
            inGroup = line == QLatin1String("[Desktop Entry]");
            seenGroup = seenGroup || inGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals <= 0 skips lines without '=' and lines that begin with it, which would give an
        // empty key.
        if (!inGroup || equals <= 0)
            continue;
        // The first occurrence of a key counts.
        const QString key = line.left(equals).trimmed();
        // The key and the value are each trimmed, so "Type = Application" stores Type with the
        // value Application.
        if (!values.contains(key))
            values.insert(key, line.mid(equals + 1).trimmed());
    }
    // A file that has only other groups is refused, even if it has key lines.
    if (!seenGroup)
        return std::nullopt;
    return values;
}

QString localised(const QHash<QString, QString>& values, const QString& key, const QString& locale)
{
    for (const QString& suffix : DesktopEntry::localeSuffixes(locale)) {
        const auto found = values.constFind(key + QLatin1Char('[') + suffix + QLatin1Char(']'));
        // An empty translation is passed over, so "Name[de]=" falls back to the next suffix or to
        // the plain key.
        if (found != values.constEnd() && !found->isEmpty())
            return unescaped(*found);
    }
    // With no translation found the plain key is used; an absent key gives an empty string.
    return unescaped(values.value(key));
}

bool isTrue(const QHash<QString, QString>& values, const QString& key)
{
    // Only the exact text "true" counts; "True" or "1" reads as false.
    return values.value(key) == QLatin1String("true");
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::load(const QString& path, const QString& id, const QString& locale)
{
    const auto values = readGroup(path);
    if (!values)
        return std::nullopt;
    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    entry.hidden = isTrue(*values, QStringLiteral("Hidden"));
    // A hidden entry returns before its type, name and Exec are checked, so those fields may be
    // empty.
    if (entry.hidden)
        return entry;
    if (values->value(QStringLiteral("Type")) != QLatin1String("Application"))
        return std::nullopt;
    entry.name = localised(*values, QStringLiteral("Name"), locale);
    // Exec is first unescaped as a string value and only then split, so a doubled backslash
    // written by escaped is a single one by the time the Exec parser sees it.
    const auto arguments = ExecCommand::arguments(unescaped(values->value(QStringLiteral("Exec"))));
    // An absent Exec key gives an empty line; the entry is then refused unless the Exec parser
    // turns it into arguments.
    if (entry.name.isEmpty() || !arguments)
        return std::nullopt;
    entry.arguments = *arguments;
    entry.icon = localised(*values, QStringLiteral("Icon"), locale);
    entry.startupWMClass = unescaped(values->value(QStringLiteral("StartupWMClass")));
    entry.noDisplay = isTrue(*values, QStringLiteral("NoDisplay"));
    return entry;
}

QString DesktopEntry::escaped(const QString& value)
{
    QString result;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': result += QStringLiteral("\\\\"); break;
        case '\n': result += QStringLiteral("\\n"); break;
        case '\t': result += QStringLiteral("\\t"); break;
        case '\r': result += QStringLiteral("\\r"); break;
        default: result += c; break;
        }
    }
    return result;
}

QString DesktopEntry::messagesLocale()
{
    // The first non-empty variable wins, so an empty LC_ALL does not hide LANG.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QStringList DesktopEntry::localeSuffixes(const QString& locale)
{
    QString rest = locale;
    QString modifier;
    // The modifier is cut first: "sr_RS.UTF-8@latin" gives the modifier latin and leaves
    // sr_RS.UTF-8, which becomes sr_RS once the part after the dot is cut.
    if (const qsizetype at = rest.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    if (const qsizetype dot = rest.indexOf(QLatin1Char('.')); dot >= 0)
        rest.truncate(dot);
    QString language = rest;
    QString country;
    if (const qsizetype underscore = rest.indexOf(QLatin1Char('_')); underscore >= 0) {
        language = rest.left(underscore);
        country = rest.mid(underscore + 1);
    }
    // C and POSIX have no translations, so only the plain key is used; "C.UTF-8" reaches this
    // check as C.
    if (language.isEmpty() || language == QLatin1String("C") || language == QLatin1String("POSIX"))
        return {};
    QStringList suffixes;
    if (!country.isEmpty() && !modifier.isEmpty())
        suffixes << language + QLatin1Char('_') + country + QLatin1Char('@') + modifier;
    if (!country.isEmpty())
        suffixes << language + QLatin1Char('_') + country;
    if (!modifier.isEmpty())
        suffixes << language + QLatin1Char('@') + modifier;
    suffixes << language;
    return suffixes;
}

} // namespace ryn
