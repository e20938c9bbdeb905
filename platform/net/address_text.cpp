#include "platform/net/address_text.h"

#include "base/control_characters.h"

namespace ryn::net {

QHostAddress addressFromText(QStringView text)
{
    if (hasControlCharacter(text))
        return {};
    return QHostAddress(text.toString());
}

} // namespace ryn::net
