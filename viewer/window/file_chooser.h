#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWindow;

namespace ryn {

// Asks the user for one file to send (never a folder). Main thread; the answer comes later, on the
// main thread: the file's path, or nothing when the user cancelled.
class FileChooser {
public:
    using Chosen = std::function<void(std::optional<QString> path)>;

    virtual ~FileChooser() = default;

    // `parent`: the window the question belongs to; `prompt`: the confirming button's text.
    virtual void chooseFile(QWindow* parent, const QString& prompt, Chosen chosen) = 0;
};

} // namespace ryn
