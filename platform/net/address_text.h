#pragma once

#include <QHostAddress>
#include <QStringView>

namespace ryn::net {

// The address a text from outside writes out, read only in the forms a person writes; null for
// any other text. An IPv4 address only as four decimal numbers from 0 to 255, none with a leading
// zero ("192.0.2.7"): Qt and the resolver also take "010.0.0.1" (octal), "10.257" and "2130706433"
// for other addresses. An IPv6 address only as the system's inet_pton reads it: hexadecimal groups
// of up to four digits, one "::", perhaps an IPv4 address in its last 32 bits written as above, no
// scope; Qt also takes signed groups ("+01::b") and any text after a "%". Nothing where the text
// holds a control character: the system's reader stops at a NUL.
QHostAddress addressFromText(QStringView text);

// The address a person wrote to be dialled: as addressFromText reads it, or an IPv6 address
// followed by "%" and a scope that names an interface of this machine; null otherwise.
QHostAddress dialledAddress(QStringView text);

// Whether a host name's last label is a number ("3.5", "1.0x7f."): the resolver reads such a name
// as an IPv4 address in one of its other forms, never as a name.
bool endsInNumber(QStringView name);

} // namespace ryn::net
