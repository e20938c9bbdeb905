/*
 * Hosts the real panel root in a QQuickView for screenshot tests, with the fixture wired to the
 * stage's own fakes. The constructor installs the coordinator, legal texts and sources through the
 * fixture before it prepares the engine and builds the root. It also sizes the window to follow
 * the root's height. show() and grab() wait on the window, and item() finds named children under
 * the root's current page. The static helpers read a pixel, list texts wider than their parent,
 * judge an image blank and write it out as PNG.
 */
#include "panel/testing/panel_stage.h"

#include "panel/panel.h"

#include <QDir>
#include <QQuickItem>
#include <QSet>
#include <QTest>

namespace ryn::test {

namespace {

// Qt Quick's text item, whatever QML type stands on it.
bool isTextItem(const QQuickItem& item)
{
    return item.inherits("QQuickText");
}

// Text.ElideNone and Text.NoWrap.
constexpr int elideNone = 3;
constexpr int noWrap = 0;

// Recurses depth first and skips a hidden item with its whole subtree. A text counts only when it
// neither elides nor wraps and its implicit width passes the parent's width by more than half a
// pixel. For example, 120.7 in a 120-wide parent is listed and 120.4 is not.
void collectOverflows(const QQuickItem& item, QStringList& found)
{
    if (!item.isVisible())
        return;
    const QQuickItem* parent = item.parentItem();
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
    sources.detailLevel = &detailLevel_;
    sources.devices = &book_;
    sources.openScreens = &screens_;
    fixture_.useSources(sources);
    // prepare runs before makeRootView on the same engine. If no root can be made, the stage stays
    // rootless and show() returns false.
    Panel::prepare(*view_.engine());
    root_ = Panel::makeRootView(*view_.engine());
    if (!root_)
        return;
    root_->setParentItem(view_.contentItem());
    // The height is clamped to at least 1, so the window is never resized to zero height.
    const auto follow = [this] { view_.resize(int(root_->width()), qMax(1, int(root_->height()))); };
    QObject::connect(root_.get(), &QQuickItem::heightChanged, &view_, follow);
    follow();
}

PanelStage::~PanelStage()
{
    // Dropped in the body, which runs before any member is destroyed, so the root goes while its
    // view still exists.
    root_.reset();
}

bool PanelStage::show()
{
    if (!root_)
        return false;
    view_.show();
    // Waits up to 10 s for the window to be exposed and returns false on timeout.
    return QTest::qWaitForWindowExposed(&view_, 10000);
}

QImage PanelStage::grab()
{
    // Layouts settle over a few frames, the window follows the root's height, and the slider's
    // thumb ends its move.
    if (!QTest::qWaitFor([this] { return view_.height() == int(root_->height()); }, 5000))
        return {};
    QTest::qWait(450);
    return view_.grabWindow();
}

QQuickItem* PanelStage::item(const QString& objectName) const
{
    // The root exposes its current page as a property. Without one, or when it is not an item, the
    // result is null.
    const QVariant page = root_->property("page");
    const auto* pageItem = page.value<QQuickItem*>();
    return pageItem ? pageItem->findChild<QQuickItem*>(objectName) : nullptr;
}

QColor PanelStage::colourAt(const QImage& image, const QQuickItem& item)
{
    // The grab is in physical pixels, so the scene centre is scaled by the device pixel ratio: a
    // centre at (50, 20) with ratio 2 reads pixel (100, 40).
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
    // Samples every second pixel in each direction and stops at more than 32 distinct colours. An
    // image with 32 or fewer sampled colours counts as blank, and so does an empty one.
    QSet<QRgb> colours;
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
    // RYN_SCREENSHOT_DIR is set at build time. The folder is made when absent, and the path is
    // returned whatever save reports.
    QDir().mkpath(QStringLiteral(RYN_SCREENSHOT_DIR));
    const QString path = QDir(QStringLiteral(RYN_SCREENSHOT_DIR)).filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

} // namespace ryn::test
