#pragma once

#include "panel/testing/fake_host_sources.h"
#include "panel/testing/fake_host_status.h"
#include "panel/testing/fake_legal_texts.h"
#include "panel/testing/fake_panel_coordinator.h"
#include "panel/testing/panel_fixture.h"
#include "panel/testing/settings_fixture.h"
#include "panel/testing/test_device_book.h"

#include <QColor>
#include <QImage>
#include <QQmlEngine>
#include <QStringList>

#include <memory>

class QQuickItem;
class QQuickWindow;

namespace ryn {
class PanelWindow;
} // namespace ryn

namespace ryn::test {

// The panel in a real window for screenshots: the root view, 400 wide, in the program's panel
// window (a plain window here, where no tray runs), which follows its height, on the fakes and
// the fixture. Later pages add their states through the coordinator and the fixture; the checks
// here hold for every page.
class PanelStage {
public:
    PanelStage();
    ~PanelStage();

    FakePanelCoordinator& coordinator() { return coordinator_; }
    FakeLegalTexts& legal() { return legal_; }
    FakeHostStatus& host() { return host_; }
    FakeScreenSharing& sharing() { return sharing_; }
    TestDeviceBook& book() { return book_; }
    FakeOpenScreens& screens() { return screens_; }
    PanelFixture& fixture() { return fixture_; }
    SettingsFixture& settings() { return settings_; }
    QQuickWindow& window();
    QQuickItem& root();

    // Waits for the root, shows the window and waits until it is on screen.
    bool show();
    // The window as drawn now, once the page's size and layout have settled; null when the
    // window does not follow the page.
    QImage grab();
    // An item of the page on screen by its object name; null when there is none.
    QQuickItem* item(const QString& objectName) const;
    // An item drawn under `from` by its object name, the delegates of repeaters too (they are the
    // children of no object); null when there is none.
    static QQuickItem* drawnItem(const QQuickItem& from, const QString& objectName);
    // The colour drawn at the centre of an item of the window.
    static QColor colourAt(const QImage& image, const QQuickItem& item);

    // Visible texts of a window that neither wrap nor elide and are wider than their parent,
    // each as "text (width > parent's width)", and texts elided or cut to fewer lines, each as
    // "text (cut short)".
    static QStringList overflowingTexts(const QQuickItem& top);
    // Whether an image shows something: enough distinct colours.
    static bool isBlank(const QImage& image);
    // Writes the image to the build's screenshot folder as "<name>.png"; its path.
    static QString save(const QImage& image, const QString& name);

private:
    PanelFixture fixture_;
    SettingsFixture settings_;
    FakePanelCoordinator coordinator_;
    FakeLegalTexts legal_;
    FakeHostStatus host_;
    FakeScreenSharing sharing_;
    FakeBrowserLink browserLink_;
    TestDeviceBook book_;
    FakeOpenScreens screens_;
    QQmlEngine engine_;
    std::unique_ptr<PanelWindow> window_;
};

} // namespace ryn::test
