#pragma once

namespace ryn::bench {

// Prints the table that the H.264 real-time setting is chosen from: each x264 preset and
// sliced-thread count at each of three rate caps, on desktop workloads at 1080p, through the
// encoder the compressor opens (typed characters come with their changed areas, as the capture
// gives them), with the time per frame, the data rate and the luma PSNR of the decoded pictures
// against their sources.
void printEncoderSettings();

} // namespace ryn::bench
