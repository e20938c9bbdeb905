#pragma once

#include <QStringView>

namespace ryn {

// Whether a text holds a control character (C0 or C1, NUL among them). No address, name or
// number that comes from outside holds one, and the C parsers under Qt's address and number
// parsing stop at a NUL: "3\0 *" would read as the address 0.0.0.3 while the text said more.
bool hasControlCharacter(QStringView text);

} // namespace ryn
