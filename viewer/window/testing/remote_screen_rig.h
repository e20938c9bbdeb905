#pragma once

#include "viewer/client/testing/client_test_services.h"
#include "viewer/client/testing/test_host.h"
#include "viewer/window/remote_screen_context.h"
#include "viewer/window/testing/fake_file_chooser.h"
#include "viewer/window/testing/fake_shortcut_groups.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace ryn {
class DeviceBook;
class RemoteScreenModel;
class RemoteScreenPreferences;
class StreamClient;
} // namespace ryn

namespace ryn::test {

// A remote-screen window's model, whose client is brought to the state a test names, against a
// test host on loopback where it needs one; for QML tests and C++ ones. Its files live in a
// temporary home; its notices last 0.3 s and the status box waits 0.6 s.
class RemoteScreenRig : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model NOTIFY modelChanged)

public:
    explicit RemoteScreenRig(QObject* parent = nullptr);
    ~RemoteScreenRig() override;

    QObject* model() const;

    // For C++ tests, after start().
    RemoteScreenModel& screen() const { return *model_; }
    StreamClient& client() const { return *client_; }
    TestHost* host() const { return host_.get(); }
    DeviceBook& book() const { return *book_; }
    RemoteScreenPreferences& preferences() const { return *preferences_; }
    FakeFileChooser& files() { return files_; }
    FakeShortcutGroups& groups() { return groups_; }
    ClientTestServices& world() { return world_; }
    RemoteScreenContext& context() const { return *context_; }
    // How the book's wake packets go out; without one nothing is sent.
    void setWakeSender(std::function<int(QStringView mac, const QStringList& extra)> sender)
    {
        wakeSender_ = std::move(sender);
    }

    // A new model whose client is "idle" (never dialled), "connecting" (its host never greets it
    // with a description), "connected" or "failed" (dialled with a machine ID that is not one).
    Q_INVOKABLE void start(const QString& state);
    // The messages of that type the host received.
    Q_INVOKABLE int received(int type) const;
    // Sends the host's description of its screen.
    Q_INVOKABLE void sendHello(const QString& json);
    // Sends the host's list of applications.
    Q_INVOKABLE void sendAppList(const QString& json);
    // Switches the texts to a language by its stored name ("vi", "en"), after start().
    Q_INVOKABLE void setLanguage(const QString& raw);
    // How many times the model was asked to end its session since start().
    Q_INVOKABLE int disconnects() const { return disconnects_; }

signals:
    void modelChanged();

private:
    void stop();

    ClientTestServices world_;
    std::unique_ptr<DeviceBook> book_;
    std::unique_ptr<RemoteScreenPreferences> preferences_;
    FakeFileChooser files_;
    FakeShortcutGroups groups_;
    std::unique_ptr<RemoteScreenContext> context_;
    std::unique_ptr<TestHost> host_;
    std::shared_ptr<StreamClient> client_;
    std::unique_ptr<RemoteScreenModel> model_;
    std::function<int(QStringView, const QStringList&)> wakeSender_;
    int disconnects_ = 0;
};

} // namespace ryn::test
