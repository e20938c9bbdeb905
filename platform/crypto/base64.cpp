#include "platform/crypto/base64.h"

namespace ryn::crypto {

std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    // Qt's decoder also takes unpadded input; the padding rule is ours.
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(result.decoded);
}

} // namespace ryn::crypto
