#pragma once

#include <chrono>

namespace ryn {

class DeviceBook;
class FileChooser;
class L10n;
class RemoteScreenPreferences;
class ShortcutGroupSource;
class UserDefaults;

// How long a remote-screen window's notices and pauses last.
struct RemoteScreenTimes {
    // A notice goes this long after it was shown.
    std::chrono::milliseconds notice{1600};
    // The connection's status shows once the picture has stood still this long while not connected.
    double statusDelaySeconds = 3.0;
};

// What every remote-screen window of the process works with. Main thread.
struct RemoteScreenContext {
    DeviceBook& book;
    L10n& l10n;
    UserDefaults& defaults;
    RemoteScreenPreferences& preferences;
    FileChooser& files;
    // Without one the bar offers no shortcut groups.
    ShortcutGroupSource* shortcutGroups = nullptr;
    RemoteScreenTimes times;
};

} // namespace ryn
