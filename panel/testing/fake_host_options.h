#pragma once

#include "panel/ports/host_options.h"
#include "power/testing/fake_power_manager.h"

namespace ryn::test {

// A host's options for tests: a fake power manager, the direct-LAN switch in memory, an
// interface the test names (none at first), a count of the log's opens and the paths shown while
// the test says an open runs or failed.
class FakeHostOptions : public HostOptions {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings fixture holds it")
    Q_PROPERTY(int opens READ opens NOTIFY opensChanged)

public:
    using HostOptions::HostOptions;

    QObject* power() const override { return powerManager ? powerManager : &fakePower_; }
    bool allowsDirectLAN() const override { return allowsDirectLAN_; }
    void setAllowsDirectLAN(bool allowed) override
    {
        if (allowed == allowsDirectLAN_)
            return;
        allowsDirectLAN_ = allowed;
        emit allowsDirectLANChanged();
    }
    QString defaultRelayHost() const override { return QStringLiteral("127.0.0.1:8765"); }
    QVariantMap primaryInterface() const override { return interface_; }
    void openLog() override
    {
        ++opens_;
        emit opensChanged();
    }
    int opens() const { return opens_; }
    QString openingLog() const override { return openingLog_; }
    Q_INVOKABLE void setOpeningLog(const QString& path)
    {
        openingLog_ = path;
        emit openingLogChanged();
    }
    QString unopenedLog() const override { return unopenedLog_; }
    Q_INVOKABLE void setUnopenedLog(const QString& path)
    {
        unopenedLog_ = path;
        emit unopenedLogChanged();
    }

    // An empty ip leaves no interface.
    Q_INVOKABLE void setInterface(const QString& ip, const QString& mac)
    {
        interface_ = ip.isEmpty() ? QVariantMap() : QVariantMap{{QStringLiteral("ip"), ip}, {QStringLiteral("mac"), mac}};
    }

    FakePowerManager& fakePower() { return fakePower_; }
    // Another power manager in place of the fake, when set; the host options never own it.
    PowerManager* powerManager = nullptr;

signals:
    void opensChanged();

private:
    mutable FakePowerManager fakePower_;
    bool allowsDirectLAN_ = true;
    QVariantMap interface_;
    int opens_ = 0;
    QString openingLog_;
    QString unopenedLog_;
};

} // namespace ryn::test
