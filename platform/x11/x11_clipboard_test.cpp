/*
 * Tests X11Clipboard against a real X server run in an XvfbSession, with an Xclip helper standing
 * in for another application. The helpers turn the callback API into blocking calls bounded by
 * waitMs. The cases cover text in both directions, from a few bytes up to INCR-sized transfers.
 * They also cover the change count, content that is refused, an owner that never answers, and two
 * clipboards of one process.
 */
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/xclip.h"
#include "platform/x11/xvfb_session.h"

#include <QElapsedTimer>
#include <QTest>

#include <X11/Xlib.h>

#include <future>

using namespace ryn;

namespace {

// Each blocking wait and each retried comparison gives up after ten seconds.
constexpr int waitMs = 10000;

std::optional<QString> readNow(X11Clipboard& clipboard)
{
    // The promise is shared with the callback, because the callback may still run after this
    // helper has returned on a timeout.
    auto answer = std::make_shared<std::promise<std::optional<QString>>>();
    std::future<std::optional<QString>> text = answer->get_future();
    clipboard.readText([answer](std::optional<QString> read) { answer->set_value(std::move(read)); });
    if (text.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready)
        return QStringLiteral("(no answer)");
    return text.get();
}

qint64 writeNow(X11Clipboard& clipboard, const QString& text)
{
    auto answer = std::make_shared<std::promise<qint64>>();
    std::future<qint64> count = answer->get_future();
    clipboard.writeText(text, [answer](qint64 changeCount) { answer->set_value(changeCount); });
    if (count.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready)
        return -1;
    return count.get();
}

// A text of `length` characters that mixes one-, two-, three- and four-byte UTF-8 sequences.
QString mixedText(qsizetype length)
{
    const QString pattern = QStringLiteral("Xin chào, thế giới ☕ 𝄞 ");
    QString text;
    while (text.size() < length)
        text += pattern;
    text.truncate(length);
    // Truncation can split the pattern's four-byte character, leaving half a surrogate pair.
    // Replacing that half keeps the text valid UTF-16, so it survives the round trip through
    // UTF-8.
    if (text.back().isHighSurrogate())
        text.back() = QLatin1Char('x');
    return text;
}

QString repeated(char letter, qsizetype length)
{
    return QString(length, QLatin1Char(letter));
}

} // namespace

class X11ClipboardTest : public QObject {
    Q_OBJECT

    XvfbSession session_;
    std::unique_ptr<X11Clipboard> clipboard_;
    std::unique_ptr<Xclip> xclip_; // holding the clipboard, as another application would

    void copyElsewhere(const QByteArray& bytes, const QString& type = QStringLiteral("UTF8_STRING"))
    {
        QVERIFY(xclip_->copy(bytes, type));
    }

    void stopCopier() { QVERIFY(xclip_->stop()); }

    QByteArray pasteElsewhere() { return xclip_->paste(); }

private slots:
    void initTestCase()
    {
        QVERIFY(session_.start());
        clipboard_ = X11Clipboard::open(session_.displayName());
        QVERIFY(clipboard_);
        xclip_ = std::make_unique<Xclip>(session_.display(), session_.displayName());
    }

    void cleanupTestCase()
    {
        xclip_.reset();
        clipboard_.reset();
    }

    void aTextCopiedElsewhereIsRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("abc");
        QTest::newRow("every width of UTF-8") << mixedText(200);
        QTest::newRow("99999 characters") << repeated('a', 99999);
        QTest::newRow("100000 characters") << mixedText(100000);
        QTest::newRow("3 MiB, in INCR pieces") << mixedText(3 << 20);
    }

    void aTextCopiedElsewhereIsRead()
    {
        QFETCH(QString, text);
        copyElsewhere(text.toUtf8());
        const std::optional<QString> read = readNow(*clipboard_);
        QVERIFY(read);
        // The sizes are compared first, so a mismatch reports two lengths instead of dumping
        // megabytes of text.
        QCOMPARE(read->size(), text.size());
        QVERIFY(*read == text);
    }

    void ourTextIsPastedElsewhere_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("xyz");
        QTest::newRow("every width of UTF-8") << mixedText(300);
        QTest::newRow("100000 characters, in INCR pieces") << mixedText(100000);
        QTest::newRow("2 MiB, in INCR pieces") << repeated('q', 2 << 20);
    }

    void ourTextIsPastedElsewhere()
    {
        QFETCH(QString, text);
        QVERIFY(writeNow(*clipboard_, text) > 0);
        const QByteArray pasted = pasteElsewhere();
        QCOMPARE(pasted.size(), text.toUtf8().size());
        QVERIFY(pasted == text.toUtf8());
        // Our own text is read back without asking the X server for it.
        QCOMPARE(readNow(*clipboard_), text);
    }

    void theCountMovesOnEveryChange()
    {
        const qint64 start = clipboard_->changeCount();
        copyElsewhere("first");
        // XFixes notices arrive on the clipboard's own queue at some later time, so the count is
        // polled until it matches.
        QTRY_COMPARE_WITH_TIMEOUT(clipboard_->changeCount(), start + 1, waitMs);
        // Our write is counted by the time it reports, so a poll never takes it for someone else's.
        QCOMPARE(writeNow(*clipboard_, QStringLiteral("second")), start + 2);
        QCOMPARE(clipboard_->changeCount(), start + 2);
        copyElsewhere("third");
        QTRY_COMPARE_WITH_TIMEOUT(clipboard_->changeCount(), start + 3, waitMs);
        QCOMPARE(readNow(*clipboard_), QStringLiteral("third"));
        // The owner going away is a change too: the clipboard is empty then.
        stopCopier();
        QTRY_COMPARE_WITH_TIMEOUT(clipboard_->changeCount(), start + 4, waitMs);
        QCOMPARE(readNow(*clipboard_), std::nullopt);
    }

    void whatIsNotUtf8TextIsNotRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        QTest::newRow("invalid UTF-8") << QByteArray("ab\xff\xfe") << QStringLiteral("UTF8_STRING");
        QTest::newRow("only an image") << QByteArray("\x89PNG\r\n") << QStringLiteral("image/png");
        // This is one byte above the limit, so the size check alone makes the read fail.
        QTest::newRow("above the size limit")
            << QByteArray(X11Clipboard::maxTextBytes + 1, 'z') << QStringLiteral("UTF8_STRING");
    }

    void whatIsNotUtf8TextIsNotRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        copyElsewhere(bytes, type);
        QCOMPARE(readNow(*clipboard_), std::nullopt);
        // The clipboard goes on working.
        copyElsewhere("fine");
        QCOMPARE(readNow(*clipboard_), QStringLiteral("fine"));
    }

    void anOwnerThatNeverAnswersIsGivenUp()
    {
        // These deadlines are short, so the silent owner is given up on well inside waitMs.
        auto quick = X11Clipboard::open(session_.displayName(), {std::chrono::milliseconds(200),
                                                                 std::chrono::milliseconds(1000)});
        QVERIFY(quick);
        // The test's own connection takes the clipboard and never serves a request.
        Display* raw = session_.display().raw();
        const Window silent = XCreateSimpleWindow(raw, session_.display().root(), 0, 0, 1, 1, 0, 0, 0);
        // The copier is stopped, and then the test connection takes the clipboard with CurrentTime
        // for a window that ignores every request.
        stopCopier();
        XSetSelectionOwner(raw, session_.display().atom("CLIPBOARD"), silent, CurrentTime);
        XSync(raw, False);
        QElapsedTimer elapsed;
        elapsed.start();
        // Besides the empty result, the elapsed time confirms the reader gave up on its own
        // deadline, not through readNow's timeout.
        QCOMPARE(readNow(*quick), std::nullopt);
        QVERIFY(elapsed.elapsed() < waitMs);
        // Destroying the silent window ends its ownership, so a new copy can take the clipboard
        // cleanly.
        XDestroyWindow(raw, silent);
        XSync(raw, False);
        copyElsewhere("after the silent owner");
        QCOMPARE(readNow(*quick), QStringLiteral("after the silent owner"));
    }

    void twoClipboardsOfOneProgramPasteEachOther()
    {
        auto other = X11Clipboard::open(session_.displayName());
        QVERIFY(other);
        const QString text = mixedText(150000);
        QVERIFY(writeNow(*other, text) > 0);
        // The read is retried until it matches, giving the other clipboard's ownership time to be
        // seen.
        QTRY_COMPARE_WITH_TIMEOUT(readNow(*clipboard_), text, waitMs);
        QVERIFY(writeNow(*clipboard_, QStringLiteral("back")) > 0);
        // Each clipboard serves the other from its own connection and queue, so neither waits on
        // itself.
        QCOMPARE(readNow(*other), QStringLiteral("back"));
    }
};

QTEST_GUILESS_MAIN(X11ClipboardTest)
#include "x11_clipboard_test.moc"
