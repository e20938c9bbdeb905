/*
 * An empty Qt test with no slots; it builds and passes.
 */
#include <QTest>
class T : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(T)
#include "app_control_test.moc"
