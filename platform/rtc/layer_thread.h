#pragma once

#include <functional>

namespace ryn::rtc {

// The layer's own thread, "ryn.rtc": it tears peer connections down (pipeline to NULL, then the
// last references) and asks them questions that take GStreamer's locks, so that neither ever runs
// on one of GStreamer's streaming threads or under a caller's lock. Started on first use; tasks run
// one at a time, in order. Posting never waits.
void postToLayerThread(std::function<void()> task);

} // namespace ryn::rtc
