#pragma once

#include "viewer/window/file_chooser.h"

#include <QQmlComponent>

class QQmlEngine;

namespace ryn {

// The file question as QtQuick.Dialogs asks it: one existing file, folders not choosable, over
// the window it belongs to. Main thread.
class DialogFileChooser : public FileChooser {
public:
    explicit DialogFileChooser(QQmlEngine& engine);

    void chooseFile(QWindow* parent, const QString& prompt, Chosen chosen) override;

private:
    QQmlComponent component_;
};

} // namespace ryn
