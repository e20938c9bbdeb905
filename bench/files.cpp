// A 200 MB file from the viewer's stream client into the host's download folder, through a real
// session over loopback TCP: read in 256 KiB pieces, sealed, written, read, opened, dispatched and
// written to disk. Timed from the client's sendFile to the host naming the stored file.
//
// Beside it, for scale on a shared machine: sealing the same pieces with StreamSecurity alone, on
// one thread, from memory; every byte of the session is sealed once and opened once.
#include "base/media_time.h"
#include "base/testing/files.h"
#include "bench/bench_report.h"
#include "e2e/testing/session_pair.h"
#include "host/server/services/file_transfer.h"
#include "platform/crypto/random.h"
#include "protocol/session/stream_security.h"
#include "viewer/client/testing/client_test_services.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace ryn;

namespace {

constexpr qint64 fileBytes = 200'000'000;
constexpr int rounds = 3;
constexpr int waitMs = 120000;

bool writeNoise(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 << 20, Qt::Uninitialized);
    QRandomGenerator generator(11);
    for (qint64 left = fileBytes; left > 0; left -= block.size()) {
        generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
            return false;
    }
    return true;
}

// Seconds from sendFile to the stored file; nothing when it did not arrive whole. Each round sends
// under a name of its own, which the host's last stored name then shows.
std::optional<double> sendOnce(test::SessionPair& pair, FileTransfer& files, const QString& path, const QString& downloads)
{
    const QString name = QFileInfo(path).fileName();
    const double start = mediaTime();
    if (!pair.client->sendFile(path))
        return std::nullopt;
    if (!QTest::qWaitFor([&] { return files.lastReceivedFile() == name; }, waitMs))
        return std::nullopt;
    const double seconds = mediaTime() - start;
    const bool whole = QFileInfo(downloads + QLatin1Char('/') + name).size() == fileBytes;
    QFile::remove(downloads + QLatin1Char('/') + name);
    return whole ? std::optional(seconds) : std::nullopt;
}

// Seconds StreamSecurity takes to seal the file's pieces from memory.
double sealSeconds()
{
    const QByteArray piece = crypto::randomBytes(FileSender::chunkSize);
    const auto key = *crypto::SymmetricKey::fromBytes(crypto::randomBytes(32));
    const qint64 pieces = fileBytes / FileSender::chunkSize;
    qint64 sealed = 0;
    const double start = mediaTime();
    for (qint64 counter = 1; counter <= pieces; ++counter)
        sealed += StreamSecurity::sealFrame(StreamMessage::fileData, piece, key, quint64(counter))->size();
    const double seconds = mediaTime() - start;
    if (sealed < pieces * FileSender::chunkSize)
        std::fprintf(stderr, "sealing gave too few bytes\n");
    return seconds * double(fileBytes) / double(pieces * FileSender::chunkSize);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir root;
    test::ClientTestServices viewer;
    if (!root.isValid() || !viewer.start())
        return 1;
    viewer.renew();
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    const QString downloads = root.filePath(QStringLiteral("Downloads"));
    const QString path = root.filePath(QStringLiteral("noise.bin"));
    if (!testing::useDownloadFolder(downloads, root.filePath(QStringLiteral("config"))) || !writeNoise(path))
        return 1;

    test::SessionPair pair(viewer.services({}));
    const auto files = pair.add(std::make_shared<FileTransfer>());
    if (!pair.host.started || !pair.connect()) {
        std::fprintf(stderr, "no session\n");
        return 1;
    }

    std::optional<double> best;
    double sealing = sealSeconds();
    QString sent = path;
    for (int round = 0; round < rounds; ++round) {
        const QString renamed = root.filePath(QStringLiteral("noise-%1.bin").arg(round));
        if (!QFile::rename(sent, renamed))
            return 1;
        sent = renamed;
        const std::optional<double> seconds = sendOnce(pair, *files, sent, downloads);
        if (!seconds) {
            std::fprintf(stderr, "the file did not arrive whole\n");
            return 1;
        }
        best = std::min(best.value_or(*seconds), *seconds);
        sealing = std::min(sealing, sealSeconds());
    }
    const double megabytes = double(fileBytes) / 1e6;
    std::printf("200 MB file through a session: %.2f s; sealing its pieces alone: %.2f s\n", *best, sealing);
    ryn::bench::printResult("file_mb_per_s", megabytes / *best, "MB/s");
    ryn::bench::printResult("file_seal_mb_per_s", megabytes / sealing, "MB/s");
    return 0;
}
