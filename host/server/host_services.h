#pragma once

#include "host/server/adaptation/link_adaptation.h"

#include <QByteArray>

namespace ryn {

class StreamServer;

// Everything a host offers its viewer beside the picture: the adaptation to the viewer's link,
// input, applications and windows, pointer shapes, files, shortcuts and, where the display has
// one, the clipboard. Added to a server before it starts, on the thread that owns it; `display`
// names the X display the host serves, empty for $DISPLAY; `adaptation` what a benchmark stands in
// for the adaptation.
void addHostServices(StreamServer& server, const QByteArray& display = {}, LinkAdaptation::Seam adaptation = {});

} // namespace ryn
