#include "platform/net/address_text.h"

#include "base/control_characters.h"
#include "platform/net/interfaces.h"

#include <QRegularExpression>

namespace ryn::net {

QHostAddress addressFromText(QStringView text)
{
    if (hasControlCharacter(text))
        return {};
    return QHostAddress(text.toString());
}

QHostAddress dialledAddress(QStringView text)
{
    const QHostAddress address = addressFromText(text);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        // Each number without a leading zero, which the readers take for octal.
        static const QRegularExpression decimal(QStringLiteral("^(0|[1-9][0-9]{0,2})(\\.(0|[1-9][0-9]{0,2})){3}$"));
        return decimal.match(text.toString()).hasMatch() ? address : QHostAddress();
    }
    const qsizetype percent = text.indexOf(u'%');
    if (address.isNull() || percent < 0)
        return address;
    return hasInterface(text.mid(percent + 1)) ? address : QHostAddress();
}

bool endsInNumber(QStringView name)
{
    if (name.endsWith(u'.'))
        name.chop(1);
    static const QRegularExpression number(QStringLiteral("(^|\\.)([0-9]+|0[xX][0-9A-Fa-f]*)$"));
    return number.match(name.toString()).hasMatch();
}

} // namespace ryn::net
