/*
 * Turns a desktop entry's Exec line into an argument list and back again. arguments() first splits
 * the line into words, noting which words used double quotes, and then strips the field codes from
 * each word. line() goes the other way: it quotes an argument only when it is empty or holds a
 * reserved character. Inside quotes it escapes the same four characters that split undoes.
 */
#include "platform/desktop/exec_command.h"

#include <algorithm>
#include <utility>

namespace ryn {

namespace {

bool isFieldCode(QChar c)
{
    // The codes of the desktop-entry format, the deprecated ones included.
    return QStringLiteral("fFuUdDnNickvm").contains(c);
}

// One word of the line. quoted records that the word had a double quote anywhere, so a "" word can
// later be kept as an empty argument.
struct Argument {
    QString text;
    bool quoted = false;
};

// Splits at unquoted spaces; inside double quotes a backslash escapes '"', '`', '$' and '\'.
std::optional<QList<Argument>> split(const QString& exec)
{
    QList<Argument> arguments;
    // Empty until a non-blank character starts a word, so runs of spaces or tabs produce no empty
    // words.
    std::optional<Argument> current;
    bool inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()
                       && QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                // The escaped character is taken as is, and i skips past it. A backslash before
                // any other character stays literal: inside quotes, \$ gives $, but \x keeps both
                // characters.
                current->text += exec.at(++i);
            } else {
                current->text += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (current)
                arguments.append(*std::exchange(current, std::nullopt));
        } else {
            // A quote also opens a word, and quoted text joins plain text next to it, so a"b c"
            // gives the single word ab c.
            if (!current)
                current = Argument {};
            if (c == QLatin1Char('"')) {
                inQuotes = true;
                current->quoted = true;
            } else {
                current->text += c;
            }
        }
    }
    // A quote left open makes the whole line invalid rather than guessing where it ends.
    if (inQuotes)
        return std::nullopt;
    // The last word has no trailing blank to flush it.
    if (current)
        arguments.append(*current);
    return arguments;
}

// Drops each %X field code and turns %% into %. A lone trailing % or an unknown code such as %z
// rejects the word. For example, file%%1%f gives file%1.
std::optional<QString> withoutFieldCodes(const QString& text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%')) {
            result += text.at(i);
            continue;
        }
        if (i + 1 >= text.size())
            return std::nullopt;
        const QChar code = text.at(++i);
        if (code == QLatin1Char('%'))
            result += code;
        else if (!isFieldCode(code))
            return std::nullopt;
    }
    return result;
}

QString quoted(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument counts as not plain, so it becomes "" and survives the round trip instead
    // of vanishing.
    const bool plain = !argument.isEmpty()
        && std::none_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    QString text = argument;
    // '%' is doubled whether or not the argument is quoted, because field codes are removed from
    // quoted and unquoted words alike.
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (plain)
        return text;
    QString result = QStringLiteral("\"");
    for (const QChar c : std::as_const(text)) {
        if (QStringLiteral("\"`$\\").contains(c))
            result += QLatin1Char('\\');
        result += c;
    }
    return result + QLatin1Char('"');
}

} // namespace

QString ExecCommand::line(const QStringList& arguments)
{
    QStringList parts;
    for (const QString& argument : arguments)
        parts << quoted(argument);
    return parts.join(QLatin1Char(' '));
}

std::optional<QStringList> ExecCommand::arguments(const QString& exec)
{
    const auto parts = split(exec);
    if (!parts)
        return std::nullopt;
    QStringList arguments;
    for (const Argument& part : *parts) {
        const auto text = withoutFieldCodes(part.text);
        if (!text)
            return std::nullopt;
        // An argument that was only field codes goes away; an empty quoted one stays.
        if (!text->isEmpty() || part.quoted)
            arguments.append(*text);
    }
    // The first argument is the program, so a line made only of field codes, or one starting with
    // an empty quoted word, gives nothing.
    if (arguments.isEmpty() || arguments.front().isEmpty())
        return std::nullopt;
    return arguments;
}

} // namespace ryn
