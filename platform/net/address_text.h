#pragma once

#include <QHostAddress>
#include <QStringView>

namespace ryn::net {

// The address a text from outside writes out, read whole: null where the text holds a control
// character (Qt's parser stops at a NUL and would take "192.0.2.7\0 and more" for 192.0.2.7) or
// names no address.
QHostAddress addressFromText(QStringView text);

// The address a person wrote to be dialled, read only as that person reads it; null otherwise. An
// IPv4 address only in its four decimal numbers: Qt and the system's resolver take "017.0.0.1",
// "0x7f.1" and "3.5" for 15.0.0.1, 127.0.0.1 and 3.0.0.5. An IPv6 scope only when it names an
// interface of this machine: Qt takes any text after the "%".
QHostAddress dialledAddress(QStringView text);

// Whether a host name's last label is a number ("3.5", "1.0x7f."): the resolver reads such a name
// as an IPv4 address in one of its other forms, never as a name.
bool endsInNumber(QStringView name);

} // namespace ryn::net
