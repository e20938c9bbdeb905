#pragma once

#include <QByteArray>

namespace ryn::crypto {

// `count` bytes from the system's cryptographic random generator. A generator that fails ends
// the program: nothing may go on with bytes that are not random.
QByteArray randomBytes(qsizetype count);

} // namespace ryn::crypto
