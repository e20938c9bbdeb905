/*
 * Tests every input payload through the shared CodecChecks helpers. Round-trip rows pair a message
 * with its exact encoded bytes. Reading rows pair a payload a peer might send with the bytes the
 * decoded message encodes to, or with a refusal, so trailing bytes, odd button and state bytes,
 * and numbers that are not finite are each checked against what the decoders do.
 */
#include "protocol/session/input_payloads.h"
#include "protocol/session/testing/codec_checks.h"

#include <QTest>

#include <limits>

using namespace ryn;
using namespace ryn::input;
using test::CodecChecks;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

QByteArray floats(float first, float second)
{
    // MouseMove's encoding is any two floats in a row, so this builds test payloads for every
    // two-float message, NaN and infinity included.
    return MouseMove{first, second}.encode();
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
// Passed as the expected result of a reading row that must be refused.
constexpr std::nullopt_t refused = std::nullopt;

} // namespace

class InputPayloadsTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        CodecChecks::roundTripColumns();
        using Button = MouseButton::Button;
        CodecChecks::roundTripRow("move", MouseMove{0.5f, 0.25f}, hex("3f0000003e800000"));
        // The corner of the picture, with both edges 0 and 1 reachable.
        CodecChecks::roundTripRow("move to the corner", MouseMove{0, 1}, hex("000000003f800000"));
        CodecChecks::roundTripRow("delta", MouseDelta{0.0625f, -0.125f}, hex("3d800000be000000"));
        CodecChecks::roundTripRow("left down", MouseButton{Button::left, true}, hex("0001"));
        CodecChecks::roundTripRow("right up", MouseButton{Button::right, false}, hex("0100"));
        CodecChecks::roundTripRow("middle down", MouseButton{Button::middle, true}, hex("0201"));
        // Without a phase a scroll is the two floats alone, the same bytes as a pointer move.
        CodecChecks::roundTripRow("wheel notch up", Scroll{0, 1, std::nullopt}, hex("000000003f800000"));
        CodecChecks::roundTripRow("wheel gesture begins", Scroll{-1.5f, 0, Scroll::gestureBegins},
                                  hex("bfc000000000000001"));
        CodecChecks::roundTripRow("return down", KeyEvent{0x24, true}, hex("002401"));
        CodecChecks::roundTripRow("high code up", KeyEvent{0xABCD, false}, hex("abcd00"));
        CodecChecks::roundTripRow("shift", Modifiers{Modifiers::shift}, hex("08"));
        CodecChecks::roundTripRow("command and option", Modifiers{Modifiers::command | Modifiers::option}, hex("03"));
        // Non-ASCII text, written as its UTF-8 bytes.
        CodecChecks::roundTripRow("text", TypedText{QStringLiteral("Việt ✓")}, QStringLiteral("Việt ✓").toUtf8());
    }

    void roundTrip() { CodecChecks::roundTrip(); }

    // What the host takes from a peer: short payloads and numbers it cannot place are refused,
    // bytes after the fields are not read, odd button and state bytes read as the host plays them.
    void reading_data()
    {
        CodecChecks::readingColumns();
        CodecChecks::readingRow<MouseMove>("move, empty", QByteArray(), refused);
        CodecChecks::readingRow<MouseMove>("move, short", hex("3f0000003e8000"), refused);
        // A trailing byte is dropped: the expected bytes are the two floats alone.
        CodecChecks::readingRow<MouseMove>("move, long", hex("3f0000003e800000ff"), hex("3f0000003e800000"));
        CodecChecks::readingRow<MouseMove>("move, x not a number", floats(notANumber, 0), refused);
        CodecChecks::readingRow<MouseMove>("move, y infinite", floats(0, infinity), refused);
        // Values outside 0 to 1 still read: the decoder checks only that they are finite, not that
        // they lie on the picture.
        CodecChecks::readingRow<MouseMove>("move, outside the picture", floats(-2, 7), floats(-2, 7));
        CodecChecks::readingRow<MouseDelta>("delta, short", hex("3d800000"), refused);
        CodecChecks::readingRow<MouseDelta>("delta, not a number", floats(notANumber, 0), refused);
        CodecChecks::readingRow<MouseDelta>("delta, infinite", floats(0, -infinity), refused);
        // A huge but finite delta is accepted for the same reason.
        CodecChecks::readingRow<MouseDelta>("delta, huge", floats(1e30f, 0), floats(1e30f, 0));
        CodecChecks::readingRow<MouseButton>("button, one byte", hex("01"), refused);
        CodecChecks::readingRow<MouseButton>("button, long", hex("000102"), hex("0001"));
        // An unknown button byte reads as the left button, so the message encodes back as left
        // down.
        CodecChecks::readingRow<MouseButton>("button, unknown button", hex("0701"), hex("0001"));
        // A state byte of 2 reads as up, so the message encodes back with 0.
        CodecChecks::readingRow<MouseButton>("button, state 2", hex("0102"), hex("0100"));
        CodecChecks::readingRow<Scroll>("scroll, short", hex("000000003f8000"), refused);
        // The phase byte is kept and the byte after it is dropped.
        CodecChecks::readingRow<Scroll>("scroll, past the phase", hex("000000003f8000000205"), hex("000000003f80000002"));
        CodecChecks::readingRow<Scroll>("scroll, not a number", floats(notANumber, 1), refused);
        CodecChecks::readingRow<Scroll>("scroll, infinite", floats(0, -infinity), refused);
        CodecChecks::readingRow<KeyEvent>("key, short", hex("0024"), refused);
        CodecChecks::readingRow<KeyEvent>("key, long", hex("00240100"), hex("002401"));
        // A key state of 2 also reads as up.
        CodecChecks::readingRow<KeyEvent>("key, state 2", hex("002402"), hex("002400"));
        CodecChecks::readingRow<Modifiers>("modifiers, empty", QByteArray(), refused);
        // Only the first modifiers byte is kept.
        CodecChecks::readingRow<Modifiers>("modifiers, long", hex("0408"), hex("04"));
        CodecChecks::readingRow<TypedText>("text, empty", QByteArray(), refused);
        // 0xFF occurs nowhere in UTF-8, so the whole text is refused, not just its last byte.
        CodecChecks::readingRow<TypedText>("text, a byte no UTF-8 has", QByteArray("ok\xff"), refused);
        // A multi-byte character cut short at the end refuses the text as well.
        CodecChecks::readingRow<TypedText>("text, a character cut short", QByteArray("ok\xe1\xba"), refused);
    }

    void reading() { CodecChecks::reading(); }
};

// No application object is needed for these codec checks.
QTEST_APPLESS_MAIN(InputPayloadsTest)
#include "input_payloads_test.moc"
