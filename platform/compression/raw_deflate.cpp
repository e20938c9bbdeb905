/*
 * Wraps zlib to compress and inflate raw DEFLATE in memory. deflateRaw compresses in a single call
 * into a buffer of fixed size and gives nothing if the stream does not fit. inflateRaw grows its
 * output by doubling up to a cap, and stops at the cap instead of failing.
 */
#include "platform/compression/raw_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace ryn::compression {

namespace {

// Negative window bits select raw DEFLATE; 15 is the largest window.
constexpr int rawWindowBits = -15;
// zlib's default memory level.
constexpr int defaultMemoryLevel = 8;
constexpr qsizetype firstInflateRoom = 16384;

// zlib takes its input through a non-const pointer but does not write through next_in.
Bytef* bytesOf(const char* p)
{
    return reinterpret_cast<Bytef*>(const_cast<char*>(p));
}

} // namespace

std::optional<QByteArray> deflateRaw(QByteArrayView data, int level, qsizetype room)
{
    // zlib counts bytes in uInt, so larger sizes are turned down before any stream is opened.
    if (data.size() > UINT_MAX || room > UINT_MAX || room < 0)
        return std::nullopt;
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, rawWindowBits, defaultMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    QByteArray out(room, Qt::Uninitialized);
    stream.next_in = bytesOf(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = bytesOf(out.data());
    stream.avail_out = uInt(room);
    // One call over the whole input: anything but the stream's end means the room was too small.
    const int result = deflate(&stream, Z_FINISH);
    // Read before deflateEnd, which releases the stream.
    const auto written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    out.truncate(written);
    return out;
}

std::optional<QByteArray> inflateRaw(QByteArrayView streamBytes, qsizetype cap)
{
    if (streamBytes.size() > UINT_MAX || cap > UINT_MAX || cap < 0)
        return std::nullopt;
    z_stream stream{};
    if (inflateInit2(&stream, rawWindowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = bytesOf(streamBytes.data());
    stream.avail_in = uInt(streamBytes.size());

    QByteArray out;
    // A 1000-byte stream with a cap of 1 MiB starts at max(16384, 4000) = 16384 bytes of room.
    qsizetype room = std::min(cap, std::max(firstInflateRoom, streamBytes.size() * 4));
    std::optional<QByteArray> result;
    for (;;) {
        out.resize(room);
        const auto written = qsizetype(stream.total_out);
        // resize may move the buffer, so the output pointer is rebuilt on each pass from the bytes
        // already written.
        stream.next_out = bytesOf(out.data()) + written;
        stream.avail_out = uInt(room - written);
        const int status = inflate(&stream, Z_NO_FLUSH);
        const bool full = stream.avail_out == 0;
        // A full buffer at the cap ends with what was inflated so far, which is how output longer
        // than the cap is cut to its first `cap` bytes.
        if (status == Z_STREAM_END || (full && room == cap && (status == Z_OK || status == Z_BUF_ERROR))) {
            out.truncate(qsizetype(stream.total_out));
            result = std::move(out);
            break;
        }
        // Room ran out: grow and go on. Anything else is damage, or input that ended too soon.
        if (!full || (status != Z_OK && status != Z_BUF_ERROR))
            break;
        // Doubles the room, never past the cap: 16384, 32768, and so on.
        room = std::min(cap, room * 2);
    }
    inflateEnd(&stream);
    return result;
}

} // namespace ryn::compression
