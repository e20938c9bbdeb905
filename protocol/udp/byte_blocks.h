#pragma once

#include <QByteArrayView>

namespace ryn {

// Copies the bytes to `target` and returns the end of what was written. Empty input writes nothing.
char* copyInto(char* target, QByteArrayView bytes);

// XORs `bytes` into the front of the block; bytes past the block's end are ignored.
void xorInto(char* block, qsizetype blockSize, QByteArrayView bytes);

} // namespace ryn
