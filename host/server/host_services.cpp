/*
 * Registers the host's services on a stream server in one fixed order, opening the named X display
 * for display information and the clipboard. A display that cannot be opened leaves the adaptation
 * without display services and drops clipboard sync; every other service is added regardless.
 */
#include "host/server/host_services.h"

#include "base/stream_log.h"
#include "host/server/adaptation/link_adaptation.h"
#include "host/server/services/application_service.h"
#include "host/server/services/clipboard_sync.h"
#include "host/server/services/cursor_reporting.h"
#include "host/server/services/file_transfer.h"
#include "host/server/services/input_service.h"
#include "host/server/services/shortcut_actions.h"
#include "host/server/services/window_commands.h"
#include "host/server/stream_server.h"
#include "platform/x11/randr_display_services.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x_display.h"

namespace ryn {

namespace {

// The display's widths bound the capture's resolution steps; without a display the adaptation
// assumes a common one.
std::shared_ptr<DisplayServices> displaysOf(const QByteArray& display)
{
    // An X connection that fails to open yields nullptr here rather than an error.
    std::unique_ptr<XDisplay> connection = XDisplay::open(display);
    if (!connection)
        return nullptr;
    return std::make_shared<RandrDisplayServices>(std::move(connection));
}

} // namespace

void addHostServices(StreamServer& server, const QByteArray& display, LinkAdaptation::Seam adaptation)
{
    // LinkAdaptation is added first with default times, and the given Seam is passed on unchanged.
    server.addService(std::make_shared<LinkAdaptation>(server, displaysOf(display), LinkAdaptation::Times {}, adaptation));
    server.addService(std::make_shared<InputService>(server));
    server.addService(std::make_shared<ApplicationService>(server));
    server.addService(std::make_shared<WindowCommands>(server));
    server.addService(std::make_shared<CursorReporting>(server));
    server.addService(std::make_shared<FileTransfer>());
    server.addService(std::make_shared<ShortcutActions>(server, display));
    // Clipboard sync is the only optional service: with no clipboard on this display it is skipped
    // and the absence logged.
    if (std::shared_ptr<X11Clipboard> clipboard = X11Clipboard::open(display))
        server.addService(std::make_shared<ClipboardSync>(server, std::move(clipboard)));
    else
        streamLog(QStringLiteral("máy chủ: màn hình này không có bộ nhớ tạm — không đồng bộ bộ nhớ tạm"));
}

} // namespace ryn
