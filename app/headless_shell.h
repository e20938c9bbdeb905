#pragma once

#include "app/shell.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdio>

namespace ryn {

// The shell where no panel is shown: one line on the output for every change of what the panel
// would show (the role, the machine ID, the passcode, the pairing link's status, the listening
// port and the local addresses, the server's notes, the viewer who controls this screen), for a
// person at a terminal or a script.
class HeadlessShell final : public QObject, public Shell {
    Q_OBJECT

public:
    explicit HeadlessShell(std::FILE* output = stdout, QObject* parent = nullptr);

    void finishLaunching(Coordinator& coordinator) override;
    void showPanel() override;

private:
    // Writes "name: value" unless the same line was the last one written for that name.
    void print(const QString& name, const QString& value);

    std::FILE* const output_;
    QHash<QString, QString> shown_;
};

} // namespace ryn
