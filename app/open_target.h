#pragma once

#include "viewer/window/remote_screens.h"

#include <QString>

#include <variant>

namespace ryn {

class DeviceBook;

// The machine `--open` names, with the passcode to prove: a 9-digit machine ID (blanks and dashes
// allowed), reached through the pairing server; a host on the network as address[:port] (IPv6 in
// brackets when a port follows; 5910 when none does); or both as ID@address[:port], a host dialled
// at its address whose ID the passcode is proved for (a host registered at a pairing server proves
// its passcode under its ID). The passcode is `passcode` when given (the environment's), else the
// one the book remembers for the machine ID. A target or passcode that does not qualify gives the
// key of the text that says why; nothing is dialled.
std::variant<RemoteTarget, QString> resolveOpenTarget(const QString& text, const QString& passcode,
                                                      const DeviceBook& book);

} // namespace ryn
