#pragma once

#include "host/server/testing/server_fixture.h"

#include <memory>

namespace ryn::test {

// A viewer over TCP that proved the passcode and was greeted with `hello`, so that the session's
// services have heard of its start; null when that did not happen in time.
inline std::unique_ptr<TestViewer> admittedViewer(ServerFixture& host, int timeoutMs = 20000)
{
    auto viewer = TestViewer::overTcp(host.port());
    if (!viewer->prove(host.passcode(), ServerFixture::machineID))
        return nullptr;
    if (!QTest::qWaitFor([&] { return viewer->frames->first(StreamMessage::hello).has_value(); }, timeoutMs))
        return nullptr;
    return viewer;
}

} // namespace ryn::test
