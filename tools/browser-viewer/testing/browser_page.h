#pragma once

#include "platform/process/tied_process.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

namespace ryn::test {

// Why Debian's Chromium cannot be driven here (no chromium, node or playwright-core), or nothing
// when it can.
std::optional<QString> chromiumUnavailable();

// The browser viewer page in Debian's Chromium, in a process of its own that may run inside a
// network namespace (testing/page_driver.mjs): the page is opened from the pairing server it is
// given, which serves it, and dials that server. Every call waits for its answer, bounded.
class BrowserPage {
public:
    // How long one command may take to be answered.
    static constexpr int commandWaitMs = 60000;

    struct Setup {
        // The pairing server that serves the page and that it dials, host:port; TLS unless it is on
        // loopback.
        QString server;
        // A certificate the browser trusts by its key's hash; empty for none.
        QString certificate;
        // The network namespace to run in; empty for the caller's own.
        QString netns;
        QString locale = QStringLiteral("en-US");
    };

    explicit BrowserPage(Setup setup);
    ~BrowserPage();

    BrowserPage(const BrowserPage&) = delete;
    BrowserPage& operator=(const BrowserPage&) = delete;

    // Starts Chromium and waits until the page is ready to dial; false (with `error`) otherwise.
    bool start();

    bool dial(const QString& machineID, const QString& passcode);
    // What the page shows (window.rynViewer without its kept payloads, and the notice text);
    // empty when the page did not answer in time.
    QJsonObject state(int timeoutMs = commandWaitMs);
    // Polls the page's state until `done` holds for it, within `timeoutMs` all told.
    bool waitFor(const std::function<bool(const QJsonObject& state)>& done, int timeoutMs);
    // A click at a point of the picture, in fractions of its width and height.
    bool click(QPointF at);
    // Types a line on the keyboard into the page, which has the focus on the picture after a click.
    bool type(const QString& text);
    // Closes the page's open data channels as a lost channel would close; how many there were.
    int closeChannel();
    bool disconnect();
    // Loads the page again, as a later visit does, and waits until it is ready to dial.
    bool reload();
    // What the page keeps in the browser's storage for its origin, by key; one item set there.
    QJsonObject storage();
    bool store(const QString& key, const QString& value);
    bool screenshot(const QString& file);
    // The payloads the page kept because it could not decode them, oldest first.
    QJsonArray takeUndecoded();

    const QString& error() const { return error_; }

private:
    std::optional<QJsonObject> request(const QJsonObject& command, int timeoutMs = commandWaitMs);
    std::optional<QJsonObject> readReply();

    const Setup setup_;
    TiedProcess process_;
    QString error_;
    // Answers still to come to requests given up on.
    int late_ = 0;
};

} // namespace ryn::test
