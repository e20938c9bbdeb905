/*
 * Builds the TLS listeners' context from a certificate chain file and a private key file, giving
 * either a shared context or a message naming the option whose file failed. The certificate chain
 * goes to OpenSSL by path. The key file is read with Qt and parsed in memory, then installed and
 * checked against the certificate. Each failure returns at once with its own reason.
 */
#include "tools/pairing-server/tls_context.h"

#include <QFile>

#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace ryn::pairing_server {

namespace {

// An encrypted key is refused rather than asked for on a terminal.
int noPassphrase(char*, int, int, void*)
{
    return -1;
}

// Deleter that lets std::unique_ptr release the parsed key through EVP_PKEY_free.
struct PrivateKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<EVP_PKEY, PrivateKey> readPrivateKey(const QByteArray& pem)
{
    // The memory BIO reads `pem` in place, so `pem` must outlive it; it is freed here before
    // returning. A null BIO gives a null key.
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, noPassphrase, nullptr) : nullptr;
    BIO_free(bio);
    return std::unique_ptr<EVP_PKEY, PrivateKey>(key);
}

} // namespace

std::variant<std::shared_ptr<boost::asio::ssl::context>, QString> serverTlsContext(const QString& certificateFile,
                                                                                   const QString& keyFile)
{
    namespace ssl = boost::asio::ssl;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    SSL_CTX* native = context->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // Idle connections, most of them, keep no read and write buffers.
    SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
    // Asks clients for no certificate.
    SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);
    ERR_clear_error();
    if (SSL_CTX_use_certificate_chain_file(native, QFile::encodeName(certificateFile).constData()) != 1)
        return QStringLiteral("--cert %1: no PEM certificate could be read").arg(certificateFile);
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("--key %1: %2").arg(keyFile, file.errorString());
    // SSL_CTX_use_PrivateKey takes its own reference, so freeing `key` at return leaves the
    // context's key in place.
    const auto key = readPrivateKey(file.readAll());
    ERR_clear_error();
    if (!key || SSL_CTX_use_PrivateKey(native, key.get()) != 1)
        return QStringLiteral("--key %1: no unencrypted PEM private key could be read").arg(keyFile);
    if (SSL_CTX_check_private_key(native) != 1) {
        // Clears what the failed check put on this thread's OpenSSL error queue.
        ERR_clear_error();
        return QStringLiteral("--key %1: the key is not the certificate's").arg(keyFile);
    }
    return context;
}

} // namespace ryn::pairing_server
