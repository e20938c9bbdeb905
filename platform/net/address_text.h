#pragma once

#include <QHostAddress>
#include <QStringView>

namespace ryn::net {

// The address a text from outside writes out, read whole: null where the text holds a control
// character (Qt's parser stops at a NUL and would take "192.0.2.7\0 and more" for 192.0.2.7) or
// names no address.
QHostAddress addressFromText(QStringView text);

} // namespace ryn::net
