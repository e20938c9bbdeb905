#pragma once

#include "viewer/window/remote_screens.h"

#include <QString>

namespace ryn {

class DeviceBook;
class StreamClient;

// The passcode a dial of `target` proves: its own, else the one the book remembers for its
// machine ID.
QString dialPasscode(const RemoteTarget& target, const DeviceBook& book);

// Dials the machine `target` names, as every screen of it does: at its address when it has one,
// else by its ID through the pairing server, proving dialPasscode(); keeps the hardware and local
// addresses its host tells in the book, for waking it later; and, for a saved machine, keeps the
// passcode that reached it, or marks the remembered one the host refused. `book` outlives the
// client. Main thread.
void dialMachine(StreamClient& client, const RemoteTarget& target, DeviceBook& book);

} // namespace ryn
