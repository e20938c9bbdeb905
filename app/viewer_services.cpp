/*
 * Builds the services each stream client receives: a pairing dialer aimed at the build's pairing
 * host, plus the clipboard passed in.
 */
#include "app/viewer_services.h"

#include "base/bundle_info.h"
#include "pairing/pairing_dialer.h"
#include "platform/x11/x11_clipboard.h"

namespace ryn {

StreamClient::Services viewerServices(std::shared_ptr<X11Clipboard> clipboard)
{
    StreamClient::Services services;
    services.dialer = std::make_shared<PairingDialer>(BundleInfo::pairingHost());
    // The default null clipboard stays null in the services.
    services.clipboard = std::move(clipboard);
    return services;
}

} // namespace ryn
