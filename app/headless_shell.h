#pragma once

#include "app/shell.h"
#include "base/coalesced_call.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <cstdio>
#include <memory>

namespace ryn {

class StreamServer;

// The shell where no panel is shown: one line on the output for every change of what the panel
// would show (the role, the machine ID, the passcode of a shared machine, the pairing link's
// status, the listening port and the local addresses, the server's notes, the viewer who controls
// this screen and the path their session moves to), for a person at a terminal or a script; each
// line in the language chosen.
class HeadlessShell final : public QObject, public Shell {
    Q_OBJECT

public:
    explicit HeadlessShell(std::FILE* output = stdout, QObject* parent = nullptr);

    void finishLaunching(Coordinator& coordinator) override;
    void showPanel() override;

private:
    // Writes "label: value", the label the text of `key`, unless the same value was the last one
    // written under that key.
    void print(const QString& key, const QString& value);
    void write(const QString& key, const QString& value);
    // An arrival or a leave is one line, a viewer in another's place both; a path change of the
    // same viewer another.
    void showViewer(const StreamServer& stream);

    std::FILE* const output_;
    QHash<QString, QString> shown_;
    std::unique_ptr<CoalescedCall> viewerLine_;
    QString viewer_;
    bool viewerViaRelay_ = false;
    QDateTime viewerSince_;
    bool pairingFailureShown_ = false;
};

} // namespace ryn
