#pragma once

#include "viewer/client/stream_client.h"

#include <memory>

namespace ryn {

class X11Clipboard;

// What every remote screen's client of this program works with: the build's pairing server, so that
// machines are dialled by their IDs, and the desktop's clipboard where there is one.
StreamClient::Services viewerServices(std::shared_ptr<X11Clipboard> clipboard = nullptr);

} // namespace ryn
