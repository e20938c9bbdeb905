#pragma once

#include "base/testing/call_recorder.h"
#include "panel/ports/browser_link.h"
#include "panel/ports/open_screens.h"
#include "panel/ports/screen_sharing.h"

#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace ryn::test {

// The screen-sharing switch for tests: the test presets its state; the fake records each call
// ("setOn true", "openSettings") and changes nothing by itself.
class FakeScreenSharing : public ScreenSharing {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList calls READ callNames NOTIFY callsChanged)
    Q_PROPERTY(bool settingsPage READ canOpenSettings WRITE setSettingsPage NOTIFY changed)

public:
    using ScreenSharing::ScreenSharing;

    bool on() const override { return on_; }
    bool busy() const override { return busy_; }
    QString message() const override { return message_; }
    bool canOpenSettings() const override { return settingsPage_; }
    void setOn(bool on) override;
    void openSettings() override;

    Q_INVOKABLE void preset(bool on, bool busy, const QString& message);
    void setSettingsPage(bool has);
    QStringList callNames() const { return calls.names(); }

    CallRecorder calls;

signals:
    void callsChanged();

private:
    bool on_ = false;
    bool busy_ = false;
    QString message_;
    bool settingsPage_ = false;
};

// The browser link for tests: "https://view.example/?id=" and the digits of a valid machine ID.
class FakeBrowserLink : public BrowserLink {
    Q_OBJECT
    QML_ELEMENT

public:
    using BrowserLink::BrowserLink;

    QString linkFor(const QString& deviceID) const override;
};

// Remote screens for tests: opening marks a machine open, disconnecting closes it; each call is
// recorded ("open 123456782", "disconnect 123456782").
class FakeOpenScreens : public OpenScreens {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList calls READ callNames NOTIFY callsChanged)

public:
    using OpenScreens::OpenScreens;

    QStringList openIDs() const override;
    void open(const QString& deviceID) override;
    void disconnect(const QString& deviceID) override;

    QStringList callNames() const { return calls.names(); }

    CallRecorder calls;

signals:
    void callsChanged();

private:
    void record(const QString& call);

    QSet<QString> open_;
};

} // namespace ryn::test
