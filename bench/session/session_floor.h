#pragma once

#include <optional>

#include <QtGlobal>

namespace ryn::bench {

class ScreenDrawer;

// The least delay a session could show for what the drawer draws with its own components: one
// picture of a change is captured, converted, encoded and decoded. The stages run one after the other on one thread with the session's own
// components, on the same display, with nothing else running; each figure is a median in
// milliseconds.
struct SessionFloor {
    double captureMs = 0;
    double conversionMs = 0;
    double encodeMs = 0;
    double decodeMs = 0;

    double totalMs() const { return captureMs + conversionMs + encodeMs + decodeMs; }

    // Draws `frames` frames of the drawer's workload (after a few that warm up), at the bit rate
    // the session ran with; nothing when a stage could not be set up.
    static std::optional<SessionFloor> measure(ScreenDrawer& drawer, qint64 bitsPerSecond, int frames);
};

} // namespace ryn::bench
