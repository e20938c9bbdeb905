#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ryn::compression {

// Raw DEFLATE streams (RFC 1951): no zlib or gzip header and no checksum trailer.

// The data compressed at `level` (0-9), or nothing when the stream does not fit in `room`
// bytes. Compressing empty data gives the two-byte empty stream.
std::optional<QByteArray> deflateRaw(QByteArrayView data, int level, qsizetype room);

// The stream inflated, at most `cap` bytes of it: a stream that would give more yields its first
// `cap` bytes. The output grows in steps, so a small result never costs the room of the cap.
// Nothing when the stream is damaged or breaks off before its end; bytes after its end are ignored.
std::optional<QByteArray> inflateRaw(QByteArrayView stream, qsizetype cap);

} // namespace ryn::compression
