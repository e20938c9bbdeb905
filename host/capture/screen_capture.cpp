/*
 * Starts a pipeline's capture in a fixed order: set the config and tear down, check permission,
 * read the desktop with a wait for displays, choose a plan, point the pipeline at a window or the
 * display, open compression, set sound, then start the platform stream. Each failing step reports
 * to the pipeline and returns, so no later step runs. loadShareableContent is the one retrying
 * step, bounded by displayWaitRetries and pacing its looks with timing_.displayWait.
 */
#include "host/capture/screen_capture.h"

#include "base/stream_log.h"
#include "platform/x11/quyen_he_thong.h"
#include "protocol/store/user_text.h"

#include <QThread>

namespace ryn {

ScreenCapture::ScreenCapture(std::unique_ptr<CapturePlatform> platform, Timing timing)
    : platform_(std::move(platform))
    , timing_(timing)
{
}

std::optional<QRect> ScreenCapture::windowFrame(quint32 windowID) { return platform_->windowFrame(windowID); }

void ScreenCapture::startCapture(CapturePipeline& pipeline, std::optional<quint32> displayID,
                                 const ScreenEncoderConfig& config)
{
    pipeline.setConfig(config);
    pipeline.tearDown();
    if (!checkPermission(pipeline))
        return;

    QString error;
    const auto content = loadShareableContent(streamLog, &error);
    if (!content) {
        pipeline.reportStartFailure(error);
        return;
    }
    const std::optional<QString> wanted = pipeline.focusedApp();
    const auto plan = CapturePlan::choose(*content, displayID, wanted, config.width);
    // The displays are set even without a plan, as an empty list with index 0, so the pipeline's
    // list always matches this look.
    pipeline.setDisplays(plan ? plan->displayIDs : QList<quint32>(), plan ? plan->currentDisplayIndex : 0);
    streamLog(QStringLiteral("thấy %1 màn hình").arg(content->displays.size()));
    if (!plan) {
        pipeline.reportError(UserText(QStringLiteral("client.capture.notReady")));
        streamLog(QStringLiteral("không có màn hình sau khi đã chờ"));
        return;
    }
    focusOn(pipeline, *plan, wanted);
    pipeline.setSource(plan->sourceSize, plan->outputSize, plan->window.has_value());

    const QSize output = plan->outputSize;
    // Only the stream's size is raised to at least 2 pixels a side; the compression session below
    // is opened with the unraised output size.
    const CaptureStreamConfiguration streamConfiguration{std::max(output.width(), 2), std::max(output.height(), 2),
                                                         int(config.fps), config.embedCursor, config.captureAudio};
    // Compression is opened before any stream is asked for; when it fails the platform is never
    // asked to start one.
    if (const auto failure = pipeline.openCompression(output)) {
        pipeline.reportStartFailure(*failure);
        return;
    }
    pipeline.setSound(config.captureAudio);
    auto stream = platform_->startStream(pipeline.sink(), *plan, streamConfiguration, &error);
    if (!stream) {
        pipeline.reportStartFailure(error);
        return;
    }
    // The pipeline takes the stream, and its returned build count only goes into the log line.
    const qint64 builds = pipeline.streamStarted(std::move(stream));
    streamLog(QStringLiteral("bắt đầu chụp %1x%2 @%3fps (lần dựng thứ %4)")
                  .arg(output.width())
                  .arg(output.height())
                  .arg(config.fps)
                  .arg(builds));
}

bool ScreenCapture::checkPermission(CapturePipeline& pipeline)
{
    if (QuyenHeThong::requestIfNeeded(false))
        return true;
    // askedBefore only changes the log wording; the owner gets the same error text either way, and
    // the start stops here.
    const bool askedBefore =
        QuyenHeThong::daHoi().value(QuyenHeThong::identifier(false)) == QuyenHeThong::buildIdentity();
    streamLog(QStringLiteral("thiếu quyền Ghi màn hình → ")
              + (askedBefore ? QStringLiteral("đã hỏi rồi, chỉ nhắc trên giao diện") : QStringLiteral("xin cấp")));
    pipeline.reportError(UserText(QStringLiteral("perm.screen.missing")));
    return false;
}

void ScreenCapture::focusOn(CapturePipeline& pipeline, const CapturePlan& plan, const std::optional<QString>& wanted)
{
    // A plan with a window narrows the capture to that window's frame; otherwise the whole display
    // is captured, with a log line when an application was wanted but no window of it was chosen.
    if (plan.window) {
        pipeline.captureWindow(plan.window->windowID, plan.window->frame);
        streamLog(QStringLiteral("xem riêng cửa sổ %1x%2 của %3")
                      .arg(plan.window->frame.width())
                      .arg(plan.window->frame.height())
                      .arg(*wanted));
        return;
    }
    if (wanted)
        streamLog(QStringLiteral("không tìm thấy cửa sổ nào của %1 → chụp cả màn hình").arg(*wanted));
    pipeline.captureDisplay();
}

std::optional<ShareableContent> ScreenCapture::loadShareableContent(const std::function<void(const QString&)>& log,
                                                                     QString* error)
{
    // The loop ends on a failed read, on any display, or once attempt reaches displayWaitRetries:
    // with 12 that is at most 13 queries, the 13th empty answer returned as it is.
    for (int attempt = 0;; ++attempt) {
        auto content = platform_->shareableContent(error);
        if (!content || !content->displays.isEmpty() || attempt >= displayWaitRetries)
            return content;
        // The displays are woken once only, after the first empty answer, before the first pause.
        if (attempt == 0) {
            log(QStringLiteral("chưa thấy màn hình nào (máy vừa dậy?) — bật màn hình rồi hỏi lại"));
            platform_->declareUserActivity();
        }
        QThread::msleep(quint64(timing_.displayWait.count()));
    }
}

} // namespace ryn
