#include <QQmlEngine>
#include <QQmlError>
#include <QtQuickTest/quicktest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A QML warning (a missing property, a broken binding, an unknown type) is a fault in the
// interface: the test program stops at once so that it cannot pass.
class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(RYN_QML_IMPORT_PATH));
        QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings)
                std::fprintf(stderr, "QML warning: %s\n", qPrintable(warning.toString()));
            std::fprintf(stderr, "a QML warning fails the test\n");
            std::abort();
        });
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(ryn_qml, Setup)

#include "qml_test_main.moc"
