/*
 * Holds the process-wide Panel whose Ports every panel view reads, fills in default quit and
 * openUrl handlers so callers can invoke them without checking, and builds the root QML view with
 * the installed coordinator as its initial property.
 */
#include "panel/panel.h"

#include "panel/ports/panel_coordinator.h"
#include "resources/ui/interface_fonts.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace ryn {

namespace {

Q_LOGGING_CATEGORY(panelLog, "ryn.panel")

} // namespace

Panel::Panel()
{
    ports_.quit = [] { QCoreApplication::quit(); };
    ports_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

Panel& Panel::instance()
{
    // Never deleted: views and windows may still look at it while the program ends.
    static Panel* const panel = new Panel;
    return *panel;
}

void Panel::install(Ports ports)
{
    // An install that leaves these empty still gets working defaults, because callers use them
    // unconditionally.
    if (!ports.quit)
        ports.quit = [] { QCoreApplication::quit(); };
    if (!ports.openUrl)
        ports.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    instance().ports_ = std::move(ports);
    emit instance().portsChanged();
}

const Panel::Ports& Panel::ports()
{
    return instance().ports_;
}

void Panel::prepare(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    InterfaceFonts::reportMissing();
}

std::unique_ptr<QQuickItem> Panel::makeRootView(QQmlEngine& engine)
{
    QQmlComponent component(&engine);
    component.loadUrl(QUrl(QStringLiteral("qrc:/Ryn/Panel/RootView.qml")));
    // The unique pointer frees an object of the wrong type when the cast below fails.
    std::unique_ptr<QObject> made(
        component.createWithInitialProperties({{QStringLiteral("coordinator"), QVariant::fromValue(ports().coordinator)}}));
    auto* root = qobject_cast<QQuickItem*>(made.get());
    if (!root) {
        qCWarning(panelLog) << "the panel's root view could not be made:" << component.errorString();
        return nullptr;
    }
    made.release();
    // Ownership passes to the returned pointer, so the engine's collector must not delete it as
    // well.
    QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
    return std::unique_ptr<QQuickItem>(root);
}

} // namespace ryn
