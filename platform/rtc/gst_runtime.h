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

} // namespace ryn::rtc
