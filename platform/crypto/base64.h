#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ryn::crypto {

// Decodes standard base64 strictly: padded to a multiple of four characters, and nothing but the
// alphabet and the final "=" padding, so whitespace and line breaks are refused. Nothing when the
// text is not such base64. (Encoding is QByteArray::toBase64, which writes exactly this form.)
std::optional<QByteArray> decodeBase64(QByteArrayView text);

} // namespace ryn::crypto
