#pragma once

#include "panel/ports/panel_updates.h"

namespace ryn::test {

// A build that updates itself or not, at the version the test names; counts the checks.
class FakePanelUpdates : public PanelUpdates {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings fixture holds it")
    Q_PROPERTY(int checks READ checks NOTIFY checksChanged)

public:
    using PanelUpdates::PanelUpdates;

    bool isSupported() const override { return supported; }
    QString currentVersion() const override { return version; }
    void checkForUpdates() override
    {
        ++checks_;
        emit checksChanged();
    }
    int checks() const { return checks_; }

    bool supported = false;
    QString version = QStringLiteral("?");

signals:
    void checksChanged();

private:
    int checks_ = 0;
};

} // namespace ryn::test
