/*
 * Turns the command line after the program's name into launch options. It stops at the first
 * argument it cannot accept and returns that argument's text instead. Flags without values are
 * taken as they stand. The three valued options take their value after an equals sign or from the
 * next argument, and each value must be valid for its option.
 */
#include "app/launch_options.h"

namespace ryn {

namespace {

const QString roleOption = QStringLiteral("--role");
const QString portOption = QStringLiteral("--port");
const QString openOption = QStringLiteral("--open");
const QString headlessOption = QStringLiteral("--headless");
const QString helpOption = QStringLiteral("--help");

std::optional<quint16> portFrom(const QString& text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    // Base-10 conversion would let "+5" through, so a leading plus is refused separately; "-1" and
    // "65536" fail the ok or range checks.
    if (!ok || port > 65535 || text.startsWith(u'+'))
        return std::nullopt;
    return quint16(port);
}

} // namespace

std::variant<LaunchOptions, QString> LaunchOptions::parse(const QStringList& arguments)
{
    LaunchOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString written = arguments.at(i);
        if (written == headlessOption) {
            options.headless = true;
            continue;
        }
        if (written == helpOption) {
            options.help = true;
            continue;
        }
        // An option with a value takes the text after "=" or the next argument.
        const qsizetype equals = written.indexOf(u'=');
        const QString name = equals > 0 ? written.left(equals) : written;
        if (name != roleOption && name != portOption && name != openOption)
            return written;
        QString value;
        if (equals > 0) {
            value = written.mid(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments.at(++i);
            // The consumed value is appended so an error shows both words, for example "--port
            // 65536".
            written += u' ' + value;
        } else {
            return written;
        }
        if (name == roleOption)
            options.role = AppMode::fromRawValue(value);
        else if (name == portOption)
            options.port = portFrom(value);
        else
            options.open = value.trimmed();
        if ((name == roleOption && !options.role) || (name == portOption && !options.port)
            || (name == openOption && options.open.isEmpty()))
            return written;
    }
    return options;
}

} // namespace ryn
