#pragma once

#include "viewer/client/testing/test_host.h"

#include <QList>
#include <QStringList>

namespace ryn::test {

// The input a test host received, as text a test compares: batches unpacked, one line per event,
// in the order sent: "move 0.500 0.250", "button 0 1", "scroll 0.0 1.0", "key 8 1", "mods 9",
// "text ä".
struct ReceivedInput {
    // Every input event and text message of the latest viewer.
    static QStringList events(const TestHost& host);
    // The input batches, each as its events; an event that went alone is a batch of one.
    static QList<QStringList> batches(const TestHost& host);
    // The events after the first `from`.
    static QStringList since(const TestHost& host, qsizetype from) { return events(host).mid(from); }
};

} // namespace ryn::test
