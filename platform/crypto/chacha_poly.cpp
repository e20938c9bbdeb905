#include "platform/crypto/chacha_poly.h"

#include "platform/crypto/openssl_handles.h"

#include <climits>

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

} // namespace

bool ChaChaPoly::seal(const SymmetricKey& key, const Nonce& nonce, QByteArrayView aad,
                      std::initializer_list<QByteArrayView> parts, char* out, char* tag)
{
    EVP_CIPHER_CTX* context = begin(key, nonce, aad, 1);
    if (!context)
        return false;
    auto* cursor = reinterpret_cast<unsigned char*>(out);
    for (QByteArrayView part : parts) {
        if (!update(context, part, cursor))
            return false;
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
