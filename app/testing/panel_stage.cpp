/*
 * Puts the panel's root view, built on fakes, into a real window and gives screenshot tests their
 * checks: waiting for the window to show and settle before grabbing it, finding drawn items by
 * object name, sampling a colour, listing texts that overflow, and telling a near-blank picture.
 * The constructor wires every fake into the fixture before it makes the window. The static helpers
 * only read items and images.
 */
#include "app/testing/panel_stage.h"

#include "app/panel_window.h"
#include "panel/panel.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

namespace ryn::test {

namespace {

// Qt Quick's text item, whatever QML type stands on it.
bool isTextItem(const QQuickItem& item)
{
    // inherits() walks the meta-object chain by class name, so QML types built on Text match too.
    return item.inherits("QQuickText");
}

// Text.ElideNone and Text.NoWrap.
constexpr int elideNone = 3;
constexpr int noWrap = 0;

// Walks the visible tree depth first. A text is reported as cut short when Qt Quick marks it
// truncated. It is reported as too wide when it neither elides nor wraps and its natural width is
// more than half a pixel beyond its parent's.
void collectOverflows(const QQuickItem& item, QStringList& found)
{
    // A hidden item also hides its whole subtree, so none of its descendants is reported.
    if (!item.isVisible())
        return;
    if (isTextItem(item) && item.property("truncated").toBool())
        found << item.property("text").toString() + QStringLiteral(" (cut short)");
    const QQuickItem* parent = item.parentItem();
    // The 0.5 tolerance absorbs rounding: with a parent 400 wide, an implicit width of 400.4
    // passes and 400.6 is reported.
    if (isTextItem(item) && parent && item.property("elide").toInt() == elideNone
        && item.property("wrapMode").toInt() == noWrap && item.implicitWidth() > parent->width() + 0.5) {
        found << QStringLiteral("%1 (%2 > %3)")
                     .arg(item.property("text").toString())
                     .arg(item.implicitWidth())
                     .arg(parent->width());
    }
    for (const QQuickItem* child : item.childItems())
        collectOverflows(*child, found);
}

} // namespace

PanelStage::PanelStage()
{
    fixture_.use(&coordinator_, &legal_);
    Panel::Ports sources;
    sources.hostStatus = &host_;
    sources.screenSharing = &sharing_;
    sources.browserLink = &browserLink_;
    sources.devices = &book_;
    sources.openScreens = &screens_;
    fixture_.useSources(sources);
    engine_.addImportPath(QStringLiteral(RYN_QML_IMPORT_PATH));
    Panel::prepare(engine_);
    // The window is made from engine_, so the engine gets its import path and Panel::prepare
    // before the window exists.
    window_ = std::make_unique<PanelWindow>(
        engine_,
        PanelRoot{QStringLiteral("Ryn.Panel"), QStringLiteral("RootView"),
                  {{QStringLiteral("coordinator"), QVariant::fromValue<QObject*>(&coordinator_)}}},
        PanelWindow::Style::plain);
}

PanelStage::~PanelStage() = default;

QQuickWindow& PanelStage::window()
{
    return window_->window();
}

QQuickItem& PanelStage::root()
{
    return *window_->root();
}

bool PanelStage::show()
{
    if (!QTest::qWaitFor([this] { return window_->isReady(); }, 10000))
        return false;
    window_->present();
    return QTest::qWaitForWindowExposed(&window(), 10000);
}

QImage PanelStage::grab()
{
    // Layouts settle over a few frames (a text that wraps once it has its width makes its column
    // taller in the next one), the window follows the root's height, and the slider's thumb ends
    // its move. A picture runs the layout passes still pending; the one kept is of a window whose
    // height no longer changes.
    QImage shot;
    // Up to three tries. A try gives up with a null image if the window's height has not matched
    // the root's within 5 s. After three mismatched shots, the last one is returned anyway.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!QTest::qWaitFor([this] { return window().height() == int(root().height()); }, 5000))
            return {};
        QTest::qWait(450);
        shot = window().grabWindow();
        // Grabbing runs the pending layout passes, which can change the root's height again; the
        // shot is kept only if the two heights still agree.
        if (shot.height() == int(root().height()))
            return shot;
    }
    return shot;
}

QQuickItem* PanelStage::item(const QString& objectName) const
{
    const QVariant page = window_->root()->property("page");
    auto* pageItem = page.value<QQuickItem*>();
    return pageItem ? drawnItem(*pageItem, objectName) : nullptr;
}

QQuickItem* PanelStage::drawnItem(const QQuickItem& from, const QString& objectName)
{
    // Pre-order, depth first over visual children, so the first match in drawing order wins;
    // `from` itself is never compared.
    for (QQuickItem* child : from.childItems()) {
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem* found = drawnItem(*child, objectName))
            return found;
    }
    return nullptr;
}

QColor PanelStage::colourAt(const QImage& image, const QQuickItem& item)
{
    // The centre is taken in scene coordinates and then scaled to device pixels. For example, an
    // item 100×40 at scene (10, 20) has its centre at (60, 40); at a ratio of 2 that is pixel
    // (120, 80).
    const QPointF centre = item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
    const qreal scale = image.devicePixelRatio();
    return image.pixelColor((centre * scale).toPoint());
}

QStringList PanelStage::overflowingTexts(const QQuickItem& top)
{
    QStringList found;
    collectOverflows(top, found);
    return found;
}

bool PanelStage::isBlank(const QImage& image)
{
    QSet<QRgb> colours;
    // Samples every second row and column. More than 32 distinct colours returns false at once; 32
    // or fewer across all samples counts as blank.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 32)
                return false;
        }
    }
    return true;
}

QString PanelStage::save(const QImage& image, const QString& name)
{
    QDir().mkpath(QStringLiteral(RYN_SCREENSHOT_DIR));
    // For example, the name "devices" gives "devices.png" inside RYN_SCREENSHOT_DIR, which mkpath
    // has created first.
    const QString path = QDir(QStringLiteral(RYN_SCREENSHOT_DIR)).filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

} // namespace ryn::test
