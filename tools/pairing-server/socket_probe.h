#pragma once

#include <boost/system/error_code.hpp>

#include <chrono>
#include <optional>

namespace ryn::pairing_server {

// What the kernel says of a connected socket, asked without reading or writing it.

// What ended the connection under its reads and writes: the socket's error (a reset, the send
// stall) or its hang-up; nothing while it is fine.
std::optional<boost::system::error_code> brokenBy(int descriptor);

// How long ago the kernel last sent the client data; nothing when it cannot tell.
std::optional<std::chrono::milliseconds> sinceLastSent(int descriptor);

} // namespace ryn::pairing_server
