/*
 * Test helper that drives a Node page-driver script as a child process over line-delimited JSON.
 * Each command is written as one compact JSON line and answered by one line, whose "ok" field
 * decides success. start must run first: it launches the driver and waits for a reply carrying
 * "ready". The typed methods all go through request, which shares late_ so that replies to
 * abandoned requests are skipped later. The destructor ends the driver by closing its input.
 */
#include "tools/browser-viewer/testing/browser_page.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

namespace ryn::test {

namespace {

// Starting Chromium and loading the page take long on a loaded machine.
constexpr int startWaitMs = 90000;
// Poll interval of the waiting loops, which bounds how late a reply or state change is noticed.
constexpr int pollEveryMs = 100;

const QString debianChromium = QStringLiteral("/usr/bin/chromium");

QString pageDriver()
{
    return QStringLiteral(RYN_SOURCE_DIR "/tools/browser-viewer/testing/page_driver.mjs");
}

// Empty when node is not on PATH, and chromiumUnavailable reports that case.
QString node() { return QStandardPaths::findExecutable(QStringLiteral("node")); }

} // namespace

std::optional<QString> chromiumUnavailable()
{
    if (!QFile::exists(debianChromium))
        return QStringLiteral("Debian's chromium is not installed (scripts/setup installs it)");
    if (node().isEmpty() || !QDir(QStringLiteral(RYN_SOURCE_DIR "/tools/browser-viewer/node_modules/playwright-core")).exists())
        return QStringLiteral("node or playwright-core is missing (scripts/setup runs npm ci in tools/browser-viewer)");
    return std::nullopt;
}

BrowserPage::BrowserPage(Setup setup) : setup_(std::move(setup))
{
    // The driver's stderr passes through to the test's own stderr, so stdout carries only replies.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

BrowserPage::~BrowserPage()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // The end of its input closes the browser; a driver that does not go is ended.
    process_.closeWriteChannel();
    // The driver gets 30 s to exit on end of input, then is killed and given 5 s more.
    if (!process_.waitForFinished(30000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool BrowserPage::start()
{
    QStringList command{node(), pageDriver(), QStringLiteral("--server"), setup_.server, QStringLiteral("--locale"),
                        setup_.locale};
    if (!setup_.certificate.isEmpty())
        command << QStringLiteral("--cert") << setup_.certificate;
    // Prefixing "ip netns exec <name>" runs the whole node command inside that namespace.
    if (!setup_.netns.isEmpty())
        command = QStringList{"ip", "netns", "exec", setup_.netns} + command;
    // takeFirst removes the program ("ip" or node's path) and leaves its arguments.
    process_.start(command.takeFirst(), command);
    if (!process_.waitForStarted(startWaitMs)) {
        error_ = process_.errorString();
        return false;
    }
    // A fresh 90 s deadline covers the ready line after the process has started.
    const QDeadlineTimer deadline(startWaitMs);
    while (!process_.canReadLine() && process_.state() == QProcess::Running && !deadline.hasExpired())
        process_.waitForReadyRead(pollEveryMs);
    const std::optional<QJsonObject> ready = readReply();
    return ready && ready->value(u"ready").toBool();
}

std::optional<QJsonObject> BrowserPage::readReply()
{
    // Callers have already waited, so a missing whole line means a timeout or an exited driver.
    if (!process_.canReadLine()) {
        error_ = QStringLiteral("the page driver did not answer");
        return std::nullopt;
    }
    // An unparsable line yields an empty object whose "ok" is false, so the default error text is
    // used.
    const QJsonObject reply = QJsonDocument::fromJson(process_.readLine()).object();
    if (!reply.value(u"ok").toBool()) {
        error_ = reply.value(u"error").toString(QStringLiteral("the page driver's answer is unreadable"));
        return std::nullopt;
    }
    return reply;
}

std::optional<QJsonObject> BrowserPage::request(const QJsonObject& command, int timeoutMs)
{
    if (process_.state() != QProcess::Running) {
        error_ = QStringLiteral("the page driver is not running");
        return std::nullopt;
    }
    process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // If late_ is 1, the first line read is the abandoned reply: it is discarded, late_ drops
        // to 0, and the loop waits again for this command's own answer.
        while (!process_.canReadLine() && process_.state() == QProcess::Running && !deadline.hasExpired())
            process_.waitForReadyRead(pollEveryMs);
        // The driver answers in order: what comes before this answer is the late answer of a
        // request that was given up.
        if (late_ == 0 || !process_.canReadLine())
            break;
        process_.readLine();
        --late_;
    }
    // If no answer came in time, this reply becomes late and the next request will skip it.
    if (!process_.canReadLine())
        ++late_;
    return readReply();
}

bool BrowserPage::dial(const QString& machineID, const QString& passcode)
{
    return request({{"op", "dial"}, {"id", machineID}, {"passcode", passcode}}).has_value();
}

QJsonObject BrowserPage::state(int timeoutMs)
{
    return request({{"op", "state"}}, timeoutMs).value_or(QJsonObject()).value(u"state").toObject();
}

bool BrowserPage::waitFor(const std::function<bool(const QJsonObject& state)>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Each state request gets only what remains of the overall deadline.
        if (done(state(int(std::max<qint64>(deadline.remainingTime(), 0)))))
            return true;
        // done is checked before the deadline, so a state that matches at the last moment still
        // returns true.
        if (deadline.hasExpired() || process_.state() != QProcess::Running)
            return false;
        // qWait processes events between polls instead of blocking the thread.
        QTest::qWait(pollEveryMs);
    }
}

bool BrowserPage::click(QPointF at)
{
    return request({{"op", "click"}, {"x", at.x()}, {"y", at.y()}}).has_value();
}

bool BrowserPage::type(const QString& text)
{
    return request({{"op", "type"}, {"text", text}}).has_value();
}

int BrowserPage::closeChannel()
{
    // Gives 0 both when the request fails and when no channel was open.
    return request({{"op", "closeChannel"}}).value_or(QJsonObject()).value(u"closed").toInt();
}

bool BrowserPage::disconnect() { return request({{"op", "disconnect"}}).has_value(); }

bool BrowserPage::reload() { return request({{"op", "reload"}}).has_value(); }

QJsonObject BrowserPage::storage()
{
    return request({{"op", "storage"}}).value_or(QJsonObject()).value(u"items").toObject();
}

bool BrowserPage::store(const QString& key, const QString& value)
{
    return request({{"op", "store"}, {"key", key}, {"value", value}}).has_value();
}

bool BrowserPage::screenshot(const QString& file)
{
    return request({{"op", "screenshot"}, {"file", file}}).has_value();
}

QJsonArray BrowserPage::takeUndecoded()
{
    // Gives an empty array when the request fails.
    return request({{"op", "undecoded"}}).value_or(QJsonObject()).value(u"items").toArray();
}

} // namespace ryn::test
