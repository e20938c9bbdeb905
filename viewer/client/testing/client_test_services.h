#pragma once

#include "base/testing/temporary_stream_log.h"
#include "base/user_defaults.h"
#include "protocol/store/icon_cache.h"
#include "protocol/store/l10n.h"
#include "viewer/client/stream_client.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace ryn::test {

// What a client under test works with, new for every test function and data row: user defaults in
// a temporary folder, the texts in Vietnamese, an icon cache in memory; and the program log of the
// test program.
class ClientTestServices {
public:
    // Once per test program, before the first line is logged.
    bool start() { return log_.start() && folder_.isValid(); }

    void renew()
    {
        defaults_ = std::make_unique<UserDefaults>(folder_.path() + "/" + QTest::currentTestFunction()
                                                   + QTest::currentDataTag() + ".conf");
        l10n_ = std::make_unique<L10n>(*defaults_, [] { return QStringList{"vi-VN"}; });
        icons_ = std::make_unique<IconCache>(QString());
    }

    StreamClient::Services services(StreamClient::Times times) const
    {
        StreamClient::Services services;
        services.defaults = defaults_.get();
        services.l10n = l10n_.get();
        services.icons = icons_.get();
        services.times = times;
        return services;
    }

    UserDefaults& defaults() { return *defaults_; }
    IconCache& icons() { return *icons_; }
    L10n& l10n() { return *l10n_; }

    static bool logContains(const QString& text) { return TemporaryStreamLog::contents().contains(text); }

    // Disconnects the client, lets go of it and waits until it is gone. Where one of its queues
    // held it last, it is deleted through the main thread's event loop, which a test that ended at
    // once would never turn again.
    static void dismiss(std::shared_ptr<StreamClient>& client)
    {
        if (!client)
            return;
        client->disconnect();
        const QPointer<StreamClient> gone = client.get();
        client.reset();
        QTRY_VERIFY(gone.isNull());
    }

private:
    TemporaryStreamLog log_;
    QTemporaryDir folder_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<L10n> l10n_;
    std::unique_ptr<IconCache> icons_;
};

} // namespace ryn::test
