// Sealing and opening of session frames against raw OpenSSL ChaCha20-Poly1305 of the same
// payloads, and whole handshakes per second.
#include "bench/bench_report.h"
#include "protocol/session/key_schedule.h"

#include <QtEndian>

#include <openssl/evp.h>

#include <array>
#include <vector>

using namespace ryn;

namespace {

const auto key = *crypto::SymmetricKey::fromBytes(QByteArray(32, '\x5a'));

// Raw EVP as lean as it gets: one context, keyed once, each message setting only its nonce and
// working in buffers made beforehand.
class RawCipher {
public:
    // The cipher is fetched and the context made once per RawCipher, so that no lookup or
    // allocation falls inside a timed loop.
    RawCipher() : cipher_(EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr)), context_(EVP_CIPHER_CTX_new())
    {
        // The key is set here and only here; begin later passes a null cipher and key, which keeps
        // both and changes just the nonce and the direction.
        EVP_CipherInit_ex2(context_, cipher_, key.data(), nullptr, 1, nullptr);
    }
    ~RawCipher()
    {
        EVP_CIPHER_CTX_free(context_);
        EVP_CIPHER_free(cipher_);
    }
    RawCipher(const RawCipher&) = delete;
    RawCipher& operator=(const RawCipher&) = delete;

    // Writes the ciphertext and then the tag.
    void seal(quint64 counter, const unsigned char* in, int size, unsigned char* out)
    {
        // Every call must re-initialise, since a finished AEAD message cannot take more data under
        // the same nonce.
        begin(counter, 1);
        int written = 0;
        EVP_EncryptUpdate(context_, out, &written, in, size);
        EVP_EncryptFinal_ex(context_, out + written, &written);
        // ChaCha20-Poly1305 is a stream cipher, so the ciphertext is exactly size bytes and the
        // 16-byte tag goes right after it; out needs size + 16 bytes.
        EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_GET_TAG, 16, out + size);
    }

    // Reads the ciphertext followed by its tag.
    bool open(quint64 counter, const unsigned char* in, int size, unsigned char* out)
    {
        begin(counter, 0);
        int written = 0;
        // The expected tag must be set before DecryptFinal, which returns > 0 only when the tag
        // matches the ciphertext.
        EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_SET_TAG, 16, const_cast<unsigned char*>(in + size));
        EVP_DecryptUpdate(context_, out, &written, in, size);
        return EVP_DecryptFinal_ex(context_, out + written, &written) > 0;
    }

private:
    void begin(quint64 counter, int encrypt)
    {
        std::array<unsigned char, 12> nonce{};
        // The 12-byte nonce is four zero bytes and then the counter big-endian; counter 1 gives
        // eleven zero bytes and a last byte of 1.
        qToBigEndian(counter, nonce.data() + 4);
        EVP_CipherInit_ex2(context_, nullptr, nullptr, nonce.data(), encrypt, nullptr);
    }

    EVP_CIPHER* cipher_;
    EVP_CIPHER_CTX* context_;
};

void rawSeal(benchmark::State& state)
{
    const int size = int(state.range(0));
    const std::vector<unsigned char> plaintext(static_cast<size_t>(size), 'p');
    // The extra 16 bytes hold the tag that seal writes after the ciphertext.
    std::vector<unsigned char> out(static_cast<size_t>(size) + 16);
    RawCipher raw;
    quint64 counter = 0;
    for (auto _ : state) {
        // The counter starts at 0 and is raised first, so the first nonce is 1 and no two
        // iterations share one, as in sealFrame.
        raw.seal(++counter, plaintext.data(), size, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // Only payload bytes are counted, not the tag, so the raw and framed runs report throughput
    // over the same bytes.
    state.SetBytesProcessed(qint64(state.iterations()) * size);
}

void sealFrame(benchmark::State& state)
{
    const QByteArray payload(state.range(0), 'p');
    quint64 counter = 0;
    for (auto _ : state) {
        auto frame = StreamSecurity::sealFrame(StreamMessage::frame, payload, key, ++counter);
        benchmark::DoNotOptimize(frame->data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * state.range(0));
}

void rawOpen(benchmark::State& state)
{
    const int size = int(state.range(0));
    const std::vector<unsigned char> plaintext(static_cast<size_t>(size), 'p');
    std::vector<unsigned char> sealed(static_cast<size_t>(size) + 16);
    std::vector<unsigned char> out(static_cast<size_t>(size));
    RawCipher raw;
    // Sealed once, outside the loop; each iteration opens the same message with the same counter,
    // since opening leaves the sealed buffer unchanged.
    raw.seal(1, plaintext.data(), size, sealed.data());
    for (auto _ : state) {
        if (!raw.open(1, sealed.data(), size, out.data()))
            state.SkipWithError("raw open failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * size);
}

void openDecode(benchmark::State& state)
{
    QByteArray frame = *StreamSecurity::sealFrame(StreamMessage::frame, QByteArray(state.range(0), 'p'), key, 1);
    // The outer frame is decoded once here, so the loop times opening plus decoding of the inner
    // frame, set against rawOpen's bare decryption.
    const QByteArray sealed = StreamMessage::decodeFrame(frame).frame.payload;
    for (auto _ : state) {
        auto opened = StreamSecurity::open(sealed, key);
        auto inner = StreamMessage::decodeFrame(opened.plaintext);
        if (inner.outcome != StreamMessage::Decode::frame)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(inner.frame.payload.data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * state.range(0));
}

// Both ends of one handshake: greeting, verification, agreement, schedule and proof check.
void handshake(benchmark::State& state)
{
    // One identity key is reused across iterations, while the challenge and both ephemeral keys
    // are made anew in each.
    const auto identity = crypto::Ed25519PrivateKey::generate();
    const QString passcode = QStringLiteral("482913");
    const QString machineID = QStringLiteral("123456782");
    for (auto _ : state) {
        const QByteArray challenge = StreamSecurity::randomBytes();
        const auto hostEphemeral = crypto::X25519PrivateKey::generate();
        const auto hello = StreamSecurity::verifyHostHello(
            *StreamSecurity::signHostHello(challenge, 678, hostEphemeral.publicKey(), identity));
        const auto viewerEphemeral = crypto::X25519PrivateKey::generate();
        const auto viewerShared = StreamSecurity::sharedSecret(viewerEphemeral, hello->ephPub);
        // The viewer's side derives only from what verifyHostHello returned, while the host's side
        // below derives from its own values; the proof passes only when both schedules agree.
        const auto viewer = KeySchedule::derive({*viewerShared, passcode, machineID, hello->challenge, hello->ephPub,
                                                 viewerEphemeral.publicKey(), hello->idPub});
        const auto hostShared = StreamSecurity::sharedSecret(hostEphemeral, viewerEphemeral.publicKey());
        const auto host = KeySchedule::derive({*hostShared, passcode, machineID, challenge, hostEphemeral.publicKey(),
                                               viewerEphemeral.publicKey(), identity.publicKey()});
        if (!host.acceptsProof(viewer.proof))
            state.SkipWithError("proof refused");
    }
}

constexpr int small = 1228; // 1.2 KiB
// 64 << 10 is 65536 bytes.
constexpr int large = 64 << 10;

BENCHMARK(rawSeal)->Arg(small)->Arg(large);
BENCHMARK(sealFrame)->Arg(small)->Arg(large);
BENCHMARK(rawOpen)->Arg(small)->Arg(large);
BENCHMARK(openDecode)->Arg(small)->Arg(large);
// Google Benchmark names each run "name/arg", for example "rawSeal/65536", which the ratio lookups
// in main rebuild.
BENCHMARK(handshake);

} // namespace

int main(int argc, char** argv)
{
    const auto results = bench::runBenchmarks(argc, argv);
    const auto ratio = [&](std::string ours, std::string raw, int size) {
        const std::string arg = std::to_string(size);
        // For size 1228 this looks up "sealFrame/1228" against "rawSeal/1228".
        return results.speedVersus(ours.append(1, '/').append(arg), raw.append(1, '/').append(arg));
    };
    bench::printResult("seal_64k_vs_raw", ratio("sealFrame", "rawSeal", large), "ratio");
    bench::printResult("seal_1k2_vs_raw", ratio("sealFrame", "rawSeal", small), "ratio");
    bench::printResult("open_64k_vs_raw", ratio("openDecode", "rawOpen", large), "ratio");
    bench::printResult("open_1k2_vs_raw", ratio("openDecode", "rawOpen", small), "ratio");
    const double handshakeSeconds = results.seconds("handshake");
    // Seconds per handshake are inverted into handshakes per second, so 0.0002 s gives 5000; a
    // zero time reports 0 instead of dividing by it.
    bench::printResult("handshakes_per_s", handshakeSeconds > 0 ? 1.0 / handshakeSeconds : 0.0, "1/s");
    return 0;
}
