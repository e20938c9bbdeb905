#pragma once

#include "base/testing/call_recorder.h"
#include "panel/ports/panel_permissions.h"

#include <QStringList>

namespace ryn::test {

// Permissions as the test sets them, recording each call ("refresh", "request true"). Like the
// X11 desktop's, a request explains instead of prompting.
class FakePanelPermissions : public PanelPermissions {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings fixture holds it")
    Q_PROPERTY(QStringList calls READ callNames NOTIFY callsChanged)

public:
    using PanelPermissions::PanelPermissions;

    bool coGhiManHinh() const override { return screen_; }
    bool coTroNang() const override { return input_; }
    bool askedByThisBuild(bool accessibility) const override { return accessibility ? inputAsked_ : screenAsked_; }
    void refresh() override { record(QStringLiteral("refresh")); }
    void requestOrOpenSettings(bool accessibility) override
    {
        record(accessibility ? QStringLiteral("request true") : QStringLiteral("request false"));
        emit hintRequested(accessibility);
    }

    // Whether each is granted, and whether this build asked for it before.
    Q_INVOKABLE void set(bool screen, bool input, bool screenAsked = false, bool inputAsked = false)
    {
        screenAsked_ = screenAsked;
        inputAsked_ = inputAsked;
        if (screen_ != screen) {
            screen_ = screen;
            emit coGhiManHinhChanged();
        }
        if (input_ != input) {
            input_ = input;
            emit coTroNangChanged();
        }
    }

    QStringList callNames() const { return calls.names(); }
    Q_INVOKABLE void clearCalls()
    {
        calls.clear();
        emit callsChanged();
    }

    CallRecorder calls;

signals:
    void callsChanged();

private:
    void record(const QString& call)
    {
        calls.record(call);
        emit callsChanged();
    }

    bool screen_ = true;
    bool input_ = true;
    bool screenAsked_ = false;
    bool inputAsked_ = false;
};

} // namespace ryn::test
