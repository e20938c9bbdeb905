#pragma once

#include "viewer/window/remote_screens.h"

#include <QObject>
#include <QString>

#include <cstdio>
#include <map>
#include <memory>

namespace ryn {

class Coordinator;

// Remote screens without windows: each opened machine gets a stream client whose pictures are
// decoded and counted, and one line on the output for every change of its state and, while
// connected, its pictures per second. Each counts as an open remote screen of the coordinator.
// A screen whose host refused or ended the session for good closes by itself. Main thread.
class HeadlessScreens final : public QObject, public RemoteScreens {
    Q_OBJECT

public:
    explicit HeadlessScreens(Coordinator& coordinator, std::FILE* output = stdout, QObject* parent = nullptr);
    ~HeadlessScreens() override;

    void open(const RemoteTarget& target) override;
    QSet<QString> openIDs() const override;
    void disconnect(const QString& key) override;
    // Ends every session.
    void closeAll();

signals:
    // The screen under the key closed because its session ended for good.
    void screenEnded(const QString& key);

private:
    class Screen;

    void print(const QString& key, const QString& text);
    void ended(const QString& key);

    Coordinator& coordinator_;
    std::FILE* const output_;
    std::map<QString, std::unique_ptr<Screen>> screens_;
};

} // namespace ryn
