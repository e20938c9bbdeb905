#pragma once

#include <QStringList>

#include <initializer_list>

namespace ryn::rtc {

// Which of the named GStreamer elements this machine lacks. GStreamer is started on the first call,
// once per process; when it does not start, every element counts as missing.
QStringList missingElements(std::initializer_list<const char*> names);

// Which of the elements a webrtcbin data channel is built from this machine lacks; empty when all
// are there. Worked out once.
QStringList missingWebrtcElements();

// Starts GStreamer and loads the plugins of those elements on the layer's thread, once per process,
// without waiting: the first peer connection then finds them ready rather than waiting, on its
// caller's thread, for GStreamer to scan every plugin (as it does with no registry kept from an
// earlier run) and to load these.
void prepareWebrtcElements();

} // namespace ryn::rtc
