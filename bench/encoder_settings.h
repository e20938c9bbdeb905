#pragma once

namespace ryn::bench {

// Prints the table that the H.264 real-time setting is chosen from: each x264 preset and
// sliced-thread count on desktop workloads at 1080p and a LAN viewer's rate, with the time per
// frame, the data rate and the luma PSNR of the decoded pictures against their sources; the
// setting the encoder had before (veryfast, a slice thread a core, average-rate control) comes
// first as the reference.
void printEncoderSettings();

} // namespace ryn::bench
