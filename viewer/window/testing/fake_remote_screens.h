#pragma once

#include "viewer/window/remote_screen_hooks.h"
#include "viewer/window/remote_screens.h"

#include <QList>
#include <QStringList>

namespace ryn::test {

// Remote screens that open nothing: they keep the open keys and record what was asked.
class FakeRemoteScreens : public RemoteScreens {
public:
    void open(const RemoteTarget& target) override
    {
        opened.append(target);
        keys.insert(target.key());
    }
    QSet<QString> openIDs() const override { return keys; }
    void disconnect(const QString& key) override
    {
        disconnected.append(key);
        keys.remove(key);
    }

    QList<RemoteTarget> opened;
    QStringList disconnected;
    QSet<QString> keys;
};

// Hooks that record each call by name, in order.
class FakeRemoteScreenHooks : public RemoteScreenHooks {
public:
    void screenOpened() override { calls << QStringLiteral("screenOpened"); }
    void screenClosed() override { calls << QStringLiteral("screenClosed"); }
    void showKicked(const QString& deviceName) override { calls << QStringLiteral("showKicked ") + deviceName; }
    void becomeRegular() override { calls << QStringLiteral("becomeRegular"); }
    void becomeAccessory() override { calls << QStringLiteral("becomeAccessory"); }
    void activate() override { calls << QStringLiteral("activate"); }

    QStringList calls;
};

} // namespace ryn::test
