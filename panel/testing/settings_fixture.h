#pragma once

#include "panel/testing/fake_display_settings.h"
#include "panel/testing/fake_host_options.h"
#include "panel/testing/fake_panel_permissions.h"
#include "panel/testing/fake_panel_settings.h"
#include "panel/testing/fake_panel_updates.h"
#include "panel/testing/fake_shortcut_catalog.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace ryn::test {

// The settings page's surroundings in a test, installed beside whatever else the panel's ports
// hold while it lives: fakes of its ports, a fake power manager, and display settings answering
// from a table the test sets (one 1920 × 1080 display at first). A language chosen on the page
// becomes the installed texts' language. In QML it is the singleton SettingsFixture.
class SettingsFixture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ryn::test::FakePanelSettings* settings READ settings CONSTANT)
    Q_PROPERTY(ryn::test::FakePanelPermissions* permissions READ permissions CONSTANT)
    Q_PROPERTY(ryn::test::FakePanelUpdates* updates READ updates CONSTANT)
    Q_PROPERTY(ryn::test::FakeShortcutCatalog* shortcuts READ shortcuts CONSTANT)
    Q_PROPERTY(ryn::test::FakeHostOptions* host READ host CONSTANT)
    Q_PROPERTY(QObject* power READ power CONSTANT)

public:
    explicit SettingsFixture(QObject* parent = nullptr);
    ~SettingsFixture() override;

    FakePanelSettings* settings() { return &settings_; }
    FakePanelPermissions* permissions() { return &permissions_; }
    FakePanelUpdates* updates() { return &updates_; }
    FakeShortcutCatalog* shortcuts() { return &shortcuts_; }
    FakeHostOptions* host() { return &host_; }
    QObject* power() { return &host_.fakePower(); }

    // Every port back to its first state, installed again.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void setUpdates(bool supported, const QString& version);
    // The fake power manager's state: any of its settings and of needsAuthorization,
    // holdingAwake, message, wakeOnNetworkOn, scheduleAvailable, onACPower and next ("HH:mm", or
    // empty for no wake planned).
    Q_INVOKABLE void setPower(const QVariantMap& state);
    Q_INVOKABLE QStringList powerCalls();
    // The displays as objects with id, width, height and, when wanted, mirrors (the id it shows)
    // and noModes; `main` names the main one.
    Q_INVOKABLE void setDisplays(const QVariantList& displays, int main);
    // The code every change ends with, 0 for success.
    Q_INVOKABLE void setDisplayFailure(int code);
    // The mode last asked for each display, by id.
    Q_INVOKABLE QVariantMap chosenModes() const;
    // Each mirroring asked, on or off.
    Q_INVOKABLE QVariantList mirrors() const;

    // Installs the ports, keeping the panel's others.
    void install();

private:
    FakePanelSettings settings_;
    FakePanelPermissions permissions_;
    FakePanelUpdates updates_;
    FakeShortcutCatalog shortcuts_;
    FakeHostOptions host_;
    std::shared_ptr<FakeDisplaySettings::Table> displays_;
};

} // namespace ryn::test
