#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace ryn::bench {

class ScreenDrawer;

// The floor of a software pipeline on this machine: each frame the drawer draws is taken with
// XShmGetImage, converted with libswscale, encoded with libx264 (ultrafast, zero latency, sliced
// threads) and decoded with libavcodec at once, calling those libraries directly on one thread.
// The delays run from the X server having drawn the frame to its decoded picture, in
// milliseconds, for the frames whose stamp the decoded picture shows; empty when the pipeline
// could not be set up.
std::vector<double> rawPipelineDelays(ScreenDrawer& drawer, const QByteArray& display, qint64 bitsPerSecond,
                                      int frames);

} // namespace ryn::bench
