/*
 * Tests the file payloads with the shared CodecChecks rows. Round-trip rows fix the exact JSON a
 * start writes and the bytes an end writes. Reading rows show that a start is refused only for a
 * missing or non-text name or a payload that is no object, while a faulty size reads as none.
 */
#include "protocol/session/file_payloads.h"
#include "protocol/session/testing/codec_checks.h"

#include <QTest>

using namespace ryn;
using namespace ryn::file;
using test::CodecChecks;

namespace {

constexpr std::nullopt_t refused = std::nullopt;

} // namespace

class FilePayloadsTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        CodecChecks::roundTripColumns();
        // Non-ASCII letters are written as UTF-8, not escaped.
        CodecChecks::roundTripRow("start", Start {QString::fromUtf8("báo cáo.pdf"), 1234}, R"({"name":"báo cáo.pdf","size":1234})");
        // A size of 0 is a value, so it is written.
        CodecChecks::roundTripRow("start, size not known", Start {QStringLiteral("a"), 0}, R"({"name":"a","size":0})");
        // 2^31 is past the 32-bit range and still comes through whole.
        CodecChecks::roundTripRow("start at the cap", Start {QStringLiteral("big"), 2147483648},
                                  R"({"name":"big","size":2147483648})");
        CodecChecks::roundTripRow("complete", End {false}, QByteArray());
        CodecChecks::roundTripRow("cancelled", End {true}, QByteArray(1, '\x01'));
    }

    void roundTrip() { CodecChecks::roundTrip(); }

    // What the host takes from a peer: a start that is no object with a text name is refused; a
    // size that is no whole number reads as none, for the receiver to refuse in its own words. Any
    // end that is not empty cancels.
    void reading_data()
    {
        CodecChecks::readingColumns();
        CodecChecks::readingRow<Start>("start without a size", R"({"name":"x"})", QByteArray(R"({"name":"x"})"));
        // 12.5 is no whole number, so the size reads as none and is left out when written back;
        // the text "10" in the next row fares the same.
        CodecChecks::readingRow<Start>("start, a fraction", R"({"name":"x","size":12.5})", QByteArray(R"({"name":"x"})"));
        CodecChecks::readingRow<Start>("start, size as text", R"({"name":"x","size":"10"})", QByteArray(R"({"name":"x"})"));
        // A negative size is kept; judging it is the receiver's task.
        CodecChecks::readingRow<Start>("start, a negative size", R"({"name":"x","size":-5})",
                                       QByteArray(R"({"name":"x","size":-5})"));
        // The keys come back sorted, and "mtime" is dropped.
        CodecChecks::readingRow<Start>("start, keys beside", R"({"size":3,"name":"x","mtime":1})",
                                       QByteArray(R"({"name":"x","size":3})"));
        CodecChecks::readingRow<Start>("start, a name that is a number", R"({"name":7,"size":1})", refused);
        CodecChecks::readingRow<Start>("start, no name", R"({"size":1})", refused);
        CodecChecks::readingRow<Start>("start, an array", R"(["x",1])", refused);
        CodecChecks::readingRow<Start>("start, not JSON", "not json", refused);
        // Two arbitrary bytes cancel and write back as the single byte 0x01.
        CodecChecks::readingRow<End>("end, any byte cancels", "\x07\x08", QByteArray(1, '\x01'));
    }

    void reading() { CodecChecks::reading(); }
};

QTEST_GUILESS_MAIN(FilePayloadsTest)
#include "file_payloads_test.moc"
