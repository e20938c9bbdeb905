#pragma once

#include <QStringList>

namespace ryn::rtc {

// Starts GStreamer once per process (later calls only report how it went) and tells which of
// the elements a webrtcbin data channel is built from this machine lacks. Empty when all are
// there; GStreamer itself failing to start counts as every element missing.
QStringList missingWebrtcElements();

} // namespace ryn::rtc
