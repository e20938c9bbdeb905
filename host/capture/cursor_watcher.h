#pragma once

#include "platform/x11/cursor_image.h"
#include "platform/x11/cursor_theme.h"
#include "protocol/session/cursor_kind.h"

#include <QByteArray>
#include <QHash>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ryn {

// Where the watcher looks at pointers.
class CursorSource {
public:
    virtual ~CursorSource() = default;

    // The pointer shown now, of which the watcher looks at the shape only; none when there is
    // none or it cannot be read.
    virtual std::optional<CursorImage> currentCursor() = 0;
    // The desktop's cursor theme and size, which themeCursor reads; none when it cannot be read.
    virtual std::optional<CursorTheme> theme() = 0;
    // The named cursor of the desktop's cursor theme at the desktop's size; none when the theme
    // has no such cursor.
    virtual std::optional<CursorImage> themeCursor(const QByteArray& name) = 0;
};

struct CursorWatcherTiming {
    std::chrono::milliseconds tick{100};
};

// Tells which kind of pointer the host shows, ten times a second, and reports each change once,
// so that a viewer drawing its own pointer can match it. The pointer is known by its own name when
// X gives one, otherwise by a fingerprint of its image, looked up in a table built from the
// cursor theme. The table holds the pictures of one theme at one size: it is loaded again only
// when the desktop has changed either, since loading a theme reads dozens of files. Lives on the
// main thread.
class CursorWatcher {
public:
    using Timing = CursorWatcherTiming;
    // Unknown ticks in a row after which the theme is looked at again (it may have changed).
    static constexpr int unknownTicksBeforeRebuild = 20;

    explicit CursorWatcher(std::unique_ptr<CursorSource> source, Timing timing = {});

    // Called on the main thread with every new kind, `unknown` included.
    std::function<void(CursorKind::Kind)> onChange;

    // (Re)starts: builds the table, forgets the last kind and reports the current one at once.
    // Without an application object nothing starts.
    void start();
    // Stops the ticks; the callback, the last kind and the table stay.
    void stop();
    bool isRunning() const { return timer_ != nullptr; }

    void tick();
    CursorKind::Kind classify();
    // Loads the table from the theme the source names now.
    void buildTable();

    // The size and hot spot as text ("17x23@4,5"), then the first 8 bytes of the SHA-256 of the
    // pixels when there are any.
    static QByteArray fingerprint(const CursorImage& cursor);

private:
    void remember(const CursorImage& cursor, CursorKind::Kind kind);
    // Builds the table when the source's theme differs from the one it holds.
    void followTheme();

    std::unique_ptr<CursorSource> source_;
    const Timing timing_;
    std::unique_ptr<QTimer> timer_;
    std::optional<CursorKind::Kind> last_;
    QHash<QByteArray, CursorKind::Kind> bang_;
    // The theme `bang_` was built from; none before the first build or when it could not be read.
    std::optional<CursorTheme> bangTheme_;
    int lacLienTiep_ = 0;
};

} // namespace ryn
