/*
 * Tests the control payloads through the shared CodecChecks helpers. Round-trip rows pair a value
 * with the bytes it is expected to encode to. Reading rows pair a peer's payload with either
 * refused or the bytes its decoded value is written back as. Together the rows show where each
 * decoder draws its line: a payload of the wrong form is refused, while unknown names and verbs
 * pass on to the host, except window verbs, which are a closed set.
 */
#include "protocol/session/control_payloads.h"
#include "protocol/session/testing/codec_checks.h"

#include <QTest>

using namespace ryn;
using namespace ryn::control;
using test::CodecChecks;

namespace {

// The expected outcome for a payload that must not decode.
constexpr std::nullopt_t refused = std::nullopt;

} // namespace

class ControlPayloadsTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        CodecChecks::roundTripColumns();
        using Command = WindowCommand;
        CodecChecks::roundTripRow("first display", SelectDisplay{0}, QByteArray(1, '\0'));
        // The index travels as its raw byte: 15 is 0x0f.
        CodecChecks::roundTripRow("16th display", SelectDisplay{15}, QByteArray(1, '\x0f'));
        CodecChecks::roundTripRow("action", ShortcutAction{QStringLiteral("showDesktop")}, "showDesktop");
        CodecChecks::roundTripRow("app command",
                                  AppCommand{QStringLiteral("quit"), QStringLiteral("org.gnome.Notes.desktop")},
                                  R"({"cmd":"quit","id":"org.gnome.Notes.desktop"})");
        // An empty identity is still written, as "id":"".
        CodecChecks::roundTripRow("app command without an application", AppCommand{QStringLiteral("captureAll"), {}},
                                  R"({"cmd":"captureAll","id":""})");
        CodecChecks::roundTripRow("snap", Command{Command::Snap{QStringLiteral("topLeft")}},
                                  R"({"cmd":"snap","to":"topLeft"})");
        // No place means no "to" key at all.
        CodecChecks::roundTripRow("snap to no place", Command{Command::Snap{}}, R"({"cmd":"snap"})");
        CodecChecks::roundTripRow("move", Command{Command::Move{12, -3.5}}, R"({"cmd":"move","dx":12,"dy":-3.5})");
        // Keys come out sorted, "dh" before "dw", and whole amounts are written without a
        // fraction.
        CodecChecks::roundTripRow("resize", Command{Command::Resize{-40, 0}}, R"({"cmd":"resize","dh":0,"dw":-40})");
    }

    void roundTrip() { CodecChecks::roundTrip(); }

    // What the host takes from a peer: a payload not of its command's form is refused; what it
    // names is left to the host.
    void reading_data()
    {
        CodecChecks::readingColumns();
        CodecChecks::readingRow<SelectDisplay>("display, empty", QByteArray(), refused);
        // Only the first byte is read: 0x02 0x03 reads as display 2 and writes back as 0x02.
        CodecChecks::readingRow<SelectDisplay>("display, long", "\x02\x03", QByteArray("\x02"));
        // 0xff reads as 255 and writes back as the same byte.
        CodecChecks::readingRow<SelectDisplay>("display, the last byte", "\xff", QByteArray("\xff"));
        CodecChecks::readingRow<ShortcutAction>("action, no UTF-8", "show\xff", refused);
        // An empty name is valid UTF-8 and is therefore accepted.
        CodecChecks::readingRow<ShortcutAction>("action, empty", QByteArray(), QByteArray());
        CodecChecks::readingRow<ShortcutAction>("action, unknown", "explode", QByteArray("explode"));
        // A number under "cmd" is refused by the rule that every value must be text.
        CodecChecks::readingRow<AppCommand>("app, verb no text", R"({"cmd": 7, "id": "x"})", refused);
        CodecChecks::readingRow<AppCommand>("app, no verb", R"({"id": "x"})", refused);
        CodecChecks::readingRow<AppCommand>("app, an array", R"(["quit"])", refused);
        CodecChecks::readingRow<AppCommand>("app, not JSON", "quit", refused);
        // An extra key is harmless only when it is text: a number refuses the command, while a
        // text is dropped, as the next row shows.
        CodecChecks::readingRow<AppCommand>("app, a number beside", R"({"cmd":"quit","n":1})", refused);
        CodecChecks::readingRow<AppCommand>("app, a text beside", R"({"cmd":"quit","id":"a","why":"b"})",
                                            QByteArray(R"({"cmd":"quit","id":"a"})"));
        // The verb is not checked, and the missing "id" writes back as empty.
        CodecChecks::readingRow<AppCommand>("app, unknown verb", R"({"cmd": "explode"})",
                                            QByteArray(R"({"cmd":"explode","id":""})"));
        CodecChecks::readingRow<WindowCommand>("window, an array", R"(["snap"])", refused);
        CodecChecks::readingRow<WindowCommand>("window, verb no text", R"({"cmd":1})", refused);
        // Anything but move, resize or snap is refused.
        CodecChecks::readingRow<WindowCommand>("window, unknown verb", R"({"cmd":"spin"})", refused);
        // "far" is no number, so dx becomes 0 while dy keeps its 2.
        CodecChecks::readingRow<WindowCommand>("window, amounts missing or no number",
                                               R"({"cmd":"move","dx":"far","dy":2})",
                                               QByteArray(R"({"cmd":"move","dx":0,"dy":2})"));
        // A non-text place reads as none, so "to" disappears when written back.
        CodecChecks::readingRow<WindowCommand>("window, place no text", R"({"cmd":"snap","to":7})",
                                               QByteArray(R"({"cmd":"snap"})"));
    }

    void reading() { CodecChecks::reading(); }
};

// The tests need no application object, so Qt's appless main runs them.
QTEST_APPLESS_MAIN(ControlPayloadsTest)
#include "control_payloads_test.moc"
