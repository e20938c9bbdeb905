#include "protocol/store/l10n.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace ryn;
using Lang = L10n::Lang;

namespace {

// A string literal of a source file: its text, its line, and the code before it since the last
// statement's end (C++) or on its line (QML).
struct Literal {
    QString text;
    int line = 0;
    QString before;
};

// The string literals of a C++ or QML source, comments left out. `statements`: what comes before
// a literal reaches back to the last ";", "{" or "}", so that a literal inside a call spread over
// several lines is seen with the call's name.
QList<Literal> literalsOf(const QString& source, bool statements)
{
    QList<Literal> found;
    QString before;
    int line = 1;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        const QChar next = i + 1 < source.size() ? source.at(i + 1) : QChar();
        if (c == u'\n') {
            ++line;
            if (!statements)
                before.clear();
            else
                before += u' ';
        } else if (c == u'/' && next == u'/') {
            while (i < source.size() && source.at(i) != u'\n')
                ++i;
            --i;
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            line += int(source.mid(i, (end < 0 ? source.size() : end) - i).count(u'\n'));
            i = end < 0 ? source.size() : end + 1;
        } else if (c == u'"' || (c == u'\'' && !statements)) {
            Literal literal{{}, line, before};
            qsizetype j = i + 1;
            for (; j < source.size() && source.at(j) != c && source.at(j) != u'\n'; ++j) {
                if (source.at(j) == u'\\' && source.mid(j + 1, 1) == u"u") {
                    literal.text += QChar(source.mid(j + 2, 4).toUShort(nullptr, 16));
                    j += 5;
                    continue;
                }
                if (source.at(j) == u'\\' && j + 1 < source.size())
                    ++j;
                literal.text += source.at(j);
            }
            found.append(literal);
            before += QStringLiteral("\"…\"");
            i = j;
        } else if (c == u'\'' && statements) {
            // A character literal.
            i = source.indexOf(u'\'', i + 1 + (next == u'\\' ? 1 : 0));
            if (i < 0)
                break;
        } else if (statements && (c == u';' || c == u'{' || c == u'}')) {
            before.clear();
        } else {
            before += c;
        }
    }
    return found;
}

QString sourceDir()
{
    return QStringLiteral(RYN_SOURCE_DIR);
}

// The application's own sources of these kinds, as paths from the source folder: tests, test
// helpers, benchmarks and the programs beside it (tools/, with no interface) left out.
QStringList programSources(const QStringList& patterns)
{
    static const QRegularExpression notProgram(QStringLiteral("(^|/)(build|tests|testing|bench|tools|\\.git)(/|$)|_test\\.cpp$"));
    QStringList paths;
    QDirIterator it(sourceDir(), patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(sourceDir()).relativeFilePath(it.next());
        if (!notProgram.match(path).hasMatch())
            paths.append(path);
    }
    paths.sort();
    return paths;
}

QString contentsOf(const QString& path)
{
    QFile file(QDir(sourceDir()).filePath(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Vietnamese words: a letter with a Vietnamese mark, or "đ".
bool isVietnamese(const QString& text)
{
    static const QRegularExpression marked(QStringLiteral("[À-ỹ]"));
    for (const QChar c : text) {
        if (c == u'×')
            continue;
        if (marked.match(QString(c)).hasMatch())
            return true;
    }
    return false;
}

// Words of any language: two letters, a space, two letters.
bool isProse(const QString& text)
{
    static const QRegularExpression words(QStringLiteral("\\p{L}{2,}\\s+\\p{L}{2,}"));
    return words.match(text).hasMatch();
}

// A dotted text key of the table's groups.
bool looksLikeKey(const QString& text)
{
    static const QRegularExpression key(QStringLiteral(
        "^(app|common|status|brand|footer|legal|client|toast|remote|cli|screen|wake|display|perm|settings|picker|"
        "quality|link|sc)\\.[A-Za-z][A-Za-z0-9]*(\\.[A-Za-z][A-Za-z0-9]*)*$"));
    return key.match(text).hasMatch();
}

// Texts the same in both languages, each checked, with why.
const QHash<QString, QString> sameInBothLanguages = {
    {"client.tile.stream", "the codec's name, H.264"},
    {"client.session.picture", "a picture's size and rate, in figures and the unit both languages write"},
    {"screen.stats.size", "a picture's size in figures"},
    {"screen.stats.fps", "a frame rate in figures and the unit both languages write"},
    {"screen.stats.rate", "a data rate in figures and the unit both languages write"},
};

// Literals of the QML files a person sees that are not looked up in the table, each with why.
const QHash<QString, QString> shownAsTheyAre = {
    {"Ryn", "the product's name"},
    {"Tiếng Việt", "each language is named in its own words on the language picker"},
    {"English", "each language is named in its own words on the language picker"},
    {"→", "a symbol"},
    {"·", "a symbol"},
    {"  ·  ", "a symbol between two figures"},
    {"— — —", "stands for the ID while there is none"},
    {"Noto Sans", "a font's name"},
    {"Noto Sans Mono", "a font's name"},
    {"Material Icons", "a font's name"},
    {"+", "the joint of a key chord"},
    {" × ", "a size's sign"},
    {" px", "a unit"},
    {"   ", "the space between a shortcut's name and its chord in its tool tip"},
};

const QString captureCause = QStringLiteral(
    "the cause of a capture's failure, written to the log; shown only after a \"client.capture.*\" text of the "
    "table, as a system's own error is");
const QString socketFailure = QStringLiteral(
    "a socket's failure, logged; shown only after the table's \"screen.relay.network\", as a system's error is");
const QString sleepLockReason = QStringLiteral("the reason of a sleep lock, which system tools show in their own language");

// C++ files whose Vietnamese literals outside log lines never reach the screen, or only as a
// cause after a text of the table, with why.
const QHash<QString, QString> unshownVietnamese = {
    {"app/autostart_entry.cpp", "why the autostart entry could not be written: logged by AppSettings"},
    {"app/logged_host_checks.cpp", "the headless host's permission checks: a log line's words"},
    {"app/coordinator_wiring.cpp", sleepLockReason},
    {"platform/power/logind_power.cpp", sleepLockReason},
    {"power/awake_window.h", sleepLockReason},
    {"power/host_power_manager.h", sleepLockReason},
    {"power/host_power_manager.cpp", "what woke the machine: logged"},
    {"power/wake_watch.cpp", "what woke the machine: logged"},
    {"platform/x11/quyen_he_thong.cpp", "the permissions' names in log lines"},
    {"platform/x11/x_screen_grabber.cpp", captureCause},
    {"host/capture/x11_capture_platform.cpp", captureCause},
    {"host/capture/x11_capture_stream.cpp", captureCause},
    {"host/capture/compressor.cpp", captureCause},
    {"host/capture/capture_lifecycle.cpp", "why the capture is rebuilt and what became of the compressor: logged"},
    {"pairing/challenge_answer.cpp", "the pairing link's failure reasons: logged"},
    {"pairing/control_link_messages.cpp", "the pairing link's failure reasons: logged"},
    {"pairing/session_join.cpp", "the pairing link's failure reasons: logged"},
    {"pairing/pairing_dialer.cpp", "a wait's end, logged (the caller learns only that it ended)"},
    {"pairing/pairing_socket.cpp", socketFailure},
    {"pairing/relay_dialer.cpp", "a pairing server's address no socket is opened to: " + socketFailure},
    {"pairing/caller_candidates.cpp", "why a caller's address is not punched towards: logged"},
    {"pairing/rtc_stall.cpp", "why a browser's WebRTC link stays on the relay: logged"},
    {"pairing/webrtc_link.cpp", "why a browser's WebRTC link gives up: logged"},
    {"protocol/udp/direct_pipe.cpp", "the direct pipe's log lines"},
    {"pairing/host_direct_path.cpp", "why a direct pipe closes: logged by the pipe"},
    {"protocol/udp/bridge_connection.cpp", "why a direct pipe closes: logged by the pipe"},
    {"viewer/client/host_dialer.cpp", "why a direct pipe closes: logged by the pipe"},
    {"viewer/client/host_dialer_punch.cpp", "how a punch ended and why a direct pipe closes: logged"},
    {"host/server/proof_turns.cpp", "why a waiting proof is closed unchecked: logged"},
    {"protocol/store/device_book.cpp", "the name a machine added without one is stored with, as the user's own would be"},
    {"host/server/guest_arrival.cpp", "why the encoder is retuned: logged"},
    {"host/server/acceptance.cpp", "which door a refused or displaced caller came through: logged"},
    {"host/server/local_network.cpp", "why a direct caller was refused, in the log beside the text shown"},
    {"host/server/services/application_service.cpp", "the application list's log lines"},
    {"host/server/services/file_receiver.cpp", "why a file was given up: logged"},
    {"host/server/adaptation/", "the link adaptation's notes: logged"},
};

bool listed(const QHash<QString, QString>& exceptions, const QString& path)
{
    for (auto it = exceptions.begin(); it != exceptions.end(); ++it) {
        if (path == it.key() || (it.key().endsWith(u'/') && path.startsWith(it.key())))
            return true;
    }
    return false;
}

} // namespace

// Every text a person reads comes from the table, in the language chosen: the table's keys differ
// between the two languages and speak of this desktop, the QML files show no words of their own
// and the C++ files no Vietnamese outside their log lines, and every key the sources name is in
// both tables. The exceptions are listed above, each with its reason. A text a C++ file shows
// goes out as a `UserText`, whose key the table holds: a plain string does not convert to one.
class L10nCoverageTest : public QObject {
    Q_OBJECT

private slots:
    void bothLanguagesDiffer()
    {
        QStringList same;
        const auto& vi = L10n::table(Lang::vi);
        const auto& en = L10n::table(Lang::en);
        for (auto it = vi.begin(); it != vi.end(); ++it) {
            if (en.value(it.key()) == it.value() && !sameInBothLanguages.contains(it.key()))
                same << it.key();
        }
        same.sort();
        QVERIFY2(same.isEmpty(), qPrintable(same.join(u", ")));
        // Every exception still holds one text for both, so that the list shrinks with the tables.
        for (auto it = sameInBothLanguages.begin(); it != sameInBothLanguages.end(); ++it)
            QVERIFY2(vi.contains(it.key()) && en.value(it.key()) == vi.value(it.key()), qPrintable(it.key()));
    }

    // The words of this desktop: no other platform's name or key symbols, no old product name.
    void textsSpeakOfThisDesktop()
    {
        static const QRegularExpression foreign(QStringLiteral("\\bMac(s|OS)?\\b|[⌘⌥⌃⎋]|Kelvo"),
                                                QRegularExpression::CaseInsensitiveOption);
        for (Lang lang : {Lang::vi, Lang::en}) {
            const auto& table = L10n::table(lang);
            for (auto it = table.begin(); it != table.end(); ++it)
                QVERIFY2(!foreign.match(it.value()).hasMatch(), qPrintable(it.key() + u' ' + it.value()));
        }
    }

    void keysNamedInTheSourcesAreInBothTables()
    {
        // Names that look like keys but are symbols of the icon font, stored settings or the
        // beginnings keys are made from.
        static const QSet<QString> notKeys{"display.2", "display.and.arrow.down", "settings.advanced",
                                           "settings.shortcuts", "sc.group.", "settings.detail."};
        QStringList missing;
        for (const QString& path : programSources({"*.cpp", "*.h", "*.qml"})) {
            for (const Literal& literal : literalsOf(contentsOf(path), !path.endsWith(u".qml"))) {
                if (!looksLikeKey(literal.text) || notKeys.contains(literal.text))
                    continue;
                for (Lang lang : {Lang::vi, Lang::en}) {
                    if (!L10n::table(lang).contains(literal.text))
                        missing << QStringLiteral("%1:%2 %3 (%4)").arg(path).arg(literal.line).arg(literal.text, L10n::rawValue(lang));
                }
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }

    // A literal in a text a QML file shows, or words of any language in a QML file, is a text of
    // its own unless it is a key looked up in the table.
    void qmlShowsNoTextsOfItsOwn()
    {
        static const QRegularExpression shownProperty(
            QStringLiteral("\\b(text|title|subtitle|detail|hint|label|placeholderText|summary|value|note)\\s*:"));
        static const QRegularExpression lookup(QStringLiteral("(\\bt|format|L10n\\.t|L10n\\.format)\\(\\s*(\\[\\s*)?$"));
        QStringList own;
        QSet<QString> needed;
        for (const QString& path : programSources({"*.qml"})) {
            for (const Literal& literal : literalsOf(contentsOf(path), false)) {
                const QString before = literal.before.trimmed();
                const bool shown = shownProperty.match(before).hasMatch() || isProse(literal.text) || isVietnamese(literal.text);
                if (!shown || literal.text.isEmpty() || lookup.match(before).hasMatch() || looksLikeKey(literal.text))
                    continue;
                if (shownAsTheyAre.contains(literal.text))
                    needed.insert(literal.text);
                else
                    own << QStringLiteral("%1:%2 \"%3\"").arg(path).arg(literal.line).arg(literal.text);
            }
        }
        QVERIFY2(own.isEmpty(), qPrintable(own.join(u'\n')));
        for (auto it = shownAsTheyAre.begin(); it != shownAsTheyAre.end(); ++it)
            QVERIFY2(needed.contains(it.key()), qPrintable(u'"' + it.key() + QStringLiteral("\" no longer needs its exception")));
    }

    // Vietnamese in a C++ file is a log line's, or a text of the table's; the files whose other
    // Vietnamese never reaches the screen are listed, and each listed file still has some.
    void cppShowsNoVietnameseOfItsOwn()
    {
        static const QRegularExpression logged(QStringLiteral("\\b(streamLog|logLine|logPrefix|logRefused|log|qWarning)\\b"));
        QStringList own;
        QSet<QString> needed;
        for (const QString& path : programSources({"*.cpp", "*.h"})) {
            for (const Literal& literal : literalsOf(contentsOf(path), true)) {
                if (!isVietnamese(literal.text) || logged.match(literal.before).hasMatch())
                    continue;
                if (listed(unshownVietnamese, path))
                    needed.insert(path.startsWith(QStringLiteral("host/server/adaptation/")) ? QStringLiteral("host/server/adaptation/") : path);
                else
                    own << QStringLiteral("%1:%2 \"%3\"").arg(path).arg(literal.line).arg(literal.text);
            }
        }
        QVERIFY2(own.isEmpty(), qPrintable(own.join(u'\n')));
        for (auto it = unshownVietnamese.begin(); it != unshownVietnamese.end(); ++it)
            QVERIFY2(needed.contains(it.key()), qPrintable(it.key() + QStringLiteral(" no longer needs its exception")));
    }
};

QTEST_GUILESS_MAIN(L10nCoverageTest)
#include "l10n_coverage_test.moc"
