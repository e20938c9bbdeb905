#pragma once

#include <QByteArrayView>

#include <array>
#include <optional>

namespace ryn::crypto {

// A 256-bit secret key. Its size is part of its type, so a cipher given one cannot fail on the
// key; its bytes are wiped when it goes away.
class SymmetricKey {
public:
    static constexpr qsizetype size = 32;

    // Nothing unless the bytes are exactly 32.
    static std::optional<SymmetricKey> fromBytes(QByteArrayView bytes);

    SymmetricKey(const SymmetricKey&) = default;
    SymmetricKey& operator=(const SymmetricKey&) = default;
    ~SymmetricKey();

    const unsigned char* data() const { return bytes_.data(); }
    QByteArrayView view() const { return {bytes_.data(), size}; }

private:
    SymmetricKey() = default;

    std::array<unsigned char, size> bytes_{};
};

} // namespace ryn::crypto
