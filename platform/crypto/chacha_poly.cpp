#include "platform/crypto/chacha_poly.h"

#include "platform/crypto/openssl_handles.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>

namespace ryn::crypto {

namespace {

const unsigned char* bytes(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char*>(v.data());
}

// One context per thread, keyed anew on each use: keying ChaCha20 only copies the key, while a
// fresh context would cost an allocation and a fetch every time, and a shared one a lock.
EVP_CIPHER_CTX* threadContext()
{
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    thread_local OpenSslPtr<EVP_CIPHER_CTX> context;
    if (!context && cipher) {
        OpenSslPtr<EVP_CIPHER_CTX> made(EVP_CIPHER_CTX_new());
        if (made && EVP_CipherInit_ex2(made.get(), cipher, nullptr, nullptr, 1, nullptr))
            context = std::move(made);
    }
    return context.get();
}

// Keys the thread's context for one message and feeds it the associated data.
EVP_CIPHER_CTX* begin(const SymmetricKey& key, const ChaChaPoly::Nonce& nonce, QByteArrayView aad, int encrypt)
{
    EVP_CIPHER_CTX* context = threadContext();
    int unused = 0;
    if (!context || !EVP_CipherInit_ex2(context, nullptr, key.data(), nonce.data(), encrypt, nullptr)
        || aad.size() > INT_MAX
        || (!aad.isEmpty() && !EVP_CipherUpdate(context, nullptr, &unused, bytes(aad), int(aad.size()))))
        return nullptr;
    return context;
}

// Runs the cipher over one piece; empty pieces are skipped, as OpenSSL treats them unevenly.
bool update(EVP_CIPHER_CTX* context, QByteArrayView in, unsigned char*& out)
{
    if (in.isEmpty())
        return true;
    int written = 0;
    if (in.size() > INT_MAX || !EVP_CipherUpdate(context, out, &written, bytes(in), int(in.size())))
        return false;
    out += written;
    return true;
}

// Up to this many bytes, a message given in parts is copied together and sealed in one run.
constexpr qsizetype gatherLimit = 4096;

// Feeds the cipher a message given in parts, in runs that are whole multiples of 128 bytes but for
// the last. A part that ends off such a boundary would otherwise leave the next run starting
// inside a block, and OpenSSL 3.0's Poly1305 (AVX-512) runs at half speed over a long run whose
// count of 16-byte blocks is 4 to 7 more than a multiple of 8: a 5-byte frame header before a
// 64 KiB payload costs a third of the throughput. Short parts are gathered in a small stage.
class Feeder {
public:
    Feeder(EVP_CIPHER_CTX* context, unsigned char* out) : context_(context), out_(out) {}

    bool add(QByteArrayView part)
    {
        while (!part.isEmpty()) {
            if (staged_ > 0 || part.size() < stride) {
                const qsizetype taken = std::min(stride - staged_, part.size());
                std::memcpy(stage_.data() + staged_, part.data(), size_t(taken));
                staged_ += taken;
                part = part.sliced(taken);
                if (staged_ == stride && !flush())
                    return false;
                continue;
            }
            const qsizetype run = part.size() - part.size() % stride;
            if (!update(context_, part.first(run), out_))
                return false;
            part = part.sliced(run);
        }
        return true;
    }

    bool flush()
    {
        const qsizetype staged = std::exchange(staged_, 0);
        return update(context_, QByteArrayView(stage_.data(), staged), out_);
    }

    unsigned char* out() const { return out_; }

private:
    static constexpr qsizetype stride = 128;

    EVP_CIPHER_CTX* context_;
    unsigned char* out_;
    std::array<char, stride> stage_;
    qsizetype staged_ = 0;
};

} // namespace

bool ChaChaPoly::seal(const SymmetricKey& key, const Nonce& nonce, QByteArrayView aad,
                      std::initializer_list<QByteArrayView> parts, char* out, char* tag)
{
    EVP_CIPHER_CTX* context = begin(key, nonce, aad, 1);
    if (!context)
        return false;
    qsizetype total = 0;
    for (QByteArrayView part : parts)
        total += part.size();
    auto* cursor = reinterpret_cast<unsigned char*>(out);
    if (total <= gatherLimit) {
        // Copying a short message together costs less than the cipher's start-up on each run.
        char* at = out;
        for (QByteArrayView part : parts)
            at = std::copy(part.begin(), part.end(), at);
        if (!update(context, QByteArrayView(out, total), cursor))
            return false;
    } else {
        Feeder feeder(context, cursor);
        for (QByteArrayView part : parts) {
            if (!feeder.add(part))
                return false;
        }
        if (!feeder.flush())
            return false;
        cursor = feeder.out();
    }
    int written = 0;
    return EVP_CipherFinal_ex(context, cursor, &written)
        && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, int(tagSize), tag) > 0;
}

bool ChaChaPoly::open(const SymmetricKey& key, const Nonce& nonce, QByteArrayView aad, QByteArrayView ciphertext,
                      QByteArrayView tag, char* out)
{
    if (tag.size() != tagSize)
        return false;
    EVP_CIPHER_CTX* context = begin(key, nonce, aad, 0);
    auto* cursor = reinterpret_cast<unsigned char*>(out);
    int written = 0;
    return context
        && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, int(tagSize), const_cast<char*>(tag.data())) > 0
        && update(context, ciphertext, cursor) && EVP_CipherFinal_ex(context, cursor, &written) > 0;
}

} // namespace ryn::crypto
