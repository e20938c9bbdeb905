/*
 * Decides from the build's bundle entries and from the updater whether self-updating is allowed,
 * starts that updater at most once, and answers its relaunch question. While dangCoPhien_ returns
 * true the install is held back and asked about again on a single-shot timer every times_.recheck;
 * it runs once the callback returns false. checkForUpdates does nothing until prepare has started
 * the updater.
 */
#include "app/update_checker.h"

#include "base/bundle_info.h"
#include "base/stream_log.h"

#include <QTimer>

namespace ryn {

UpdateChecker::UpdateChecker(std::unique_ptr<Updater> updater, Times times, QObject* parent)
    : QObject(parent), updater_(std::move(updater)), times_(times)
{
}

bool UpdateChecker::isSupported() const
{
    if (BundleInfo::isDistroPackaged())
        return false;
    if (BundleInfo::text(BundleInfo::updateKeyKey).value_or(QString()).isEmpty())
        return false;
    if (BundleInfo::text(BundleInfo::updateFeedKey).value_or(QString()).isEmpty())
        return false;
    return updater_ && updater_->isSupported();
}

QString UpdateChecker::currentVersion()
{
    return BundleInfo::version();
}

void UpdateChecker::prepare(std::function<bool()> dangCoPhien)
{
    dangCoPhien_ = std::move(dangCoPhien);
    // The callback is stored even when the updater is already running or the build does not
    // qualify, so each call replaces the question.
    if (started_ || !isSupported())
        return;
    started_ = true;
    updater_->start([this](std::function<void()> install) { return shouldPostponeRelaunch(std::move(install)); });
}

void UpdateChecker::checkForUpdates()
{
    if (started_)
        updater_->checkForUpdates();
}

bool UpdateChecker::shouldPostponeRelaunch(std::function<void()> install)
{
    // Before prepare runs, the default dangCoPhien_ returns false, so nothing is put off.
    if (!dangCoPhien_())
        return false;
    streamLog(QStringLiteral("có bản mới nhưng đang có phiên điều khiển — hoãn cài lại"));
    recheckLater(std::move(install));
    return true;
}

void UpdateChecker::recheckLater(std::function<void()> install)
{
    // The timer's context is this, so a pending recheck is dropped if the checker is destroyed
    // first. Each pass moves `install` into the next pass, and only the postponing call writes the
    // first log line.
    QTimer::singleShot(times_.recheck, this, [this, install = std::move(install)]() mutable {
        if (dangCoPhien_()) {
            recheckLater(std::move(install));
            return;
        }
        streamLog(QStringLiteral("phiên đã xong — cài bản mới"));
        install();
    });
}

} // namespace ryn
