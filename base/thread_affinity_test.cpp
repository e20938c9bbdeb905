#include "base/thread_affinity.h"

#include "base/serial_queue.h"

#include <QTest>

#include <thread>

using ryn::SerialQueue;
using ryn::ThreadAffinity;

class ThreadAffinityTest : public QObject {
    Q_OBJECT

private slots:
    // A check holds on every queue of its label and on nothing else, whichever thread asked
    // first: a wrong caller is caught the first time, and a right one never binds it.
    void holdsOnItsNamedQueuesAlone()
    {
        const ThreadAffinity capture{QLatin1String("test.capture")};
        SerialQueue other(QStringLiteral("test.other"));
        QVERIFY(!other.sync([&] { return capture.isCurrent(); }));
        QVERIFY(!capture.isCurrent());
        SerialQueue first(QStringLiteral("test.capture"));
        SerialQueue second(QStringLiteral("test.capture"));
        QVERIFY(first.sync([&] { return capture.isCurrent(); }));
        QVERIFY(second.sync([&] { return capture.isCurrent(); }));
        QVERIFY(!other.sync([&] { return capture.isCurrent(); }));
    }

    // A part several queues call names each; the main thread is named `mainThread`.
    void severalQueuesAndTheMainThread()
    {
        const ThreadAffinity setters{ThreadAffinity::mainThread, QLatin1String("test.gate")};
        SerialQueue gate(QStringLiteral("test.gate"));
        SerialQueue other(QStringLiteral("test.other"));
        QVERIFY(setters.isCurrent());
        QVERIFY(gate.sync([&] { return setters.isCurrent(); }));
        QVERIFY(!other.sync([&] { return setters.isCurrent(); }));
        bool onPlainThread = true;
        std::thread plain([&] { onPlainThread = setters.isCurrent(); });
        plain.join();
        QVERIFY(!onPlainThread);
    }
};

QTEST_GUILESS_MAIN(ThreadAffinityTest)
#include "thread_affinity_test.moc"
