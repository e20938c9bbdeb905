/*
 * Works out the frame of whichever toolbar panel the attached remote-screen model has open: its
 * kind name, group key, translated title, width and a size figure that decides scrolling. Every
 * getter reads the open panel again through loai(), so the only stored state is xemDaCai_, the
 * applications panel's list choice. attach wires the screen's and the stream client's change
 * signals to loaiChanged and figuresChanged so that bound properties are read again. A change of
 * open panel also resets xemDaCai_ to false. With no screen or no open panel, the getters give
 * empty strings and zeros.
 */
#include "viewer/window/toolbar_panel_model.h"

#include "viewer/client/stream_client.h"
#include "viewer/window/apps_panel_model.h"
#include "viewer/window/picture_panel_model.h"
#include "viewer/window/remote_screen_model.h"
#include "viewer/window/shortcut_group_source.h"
#include "viewer/window/shortcuts_panel_model.h"

namespace ryn {

namespace {

// Finds the open group among the groups enabled now, by the panel's title key. It gives nothing
// when the screen's context has no group source, and title and rowCount then treat the group as
// hidden.
std::optional<ShortcutGroup> openGroup(const RemoteScreenModel& screen, const LoaiBang& loai)
{
    const ShortcutGroupSource* source = screen.context().shortcutGroups;
    return source ? ShortcutsPanelModel::openGroup(source->enabledGroups(), loai.titleKey) : std::nullopt;
}

} // namespace

// A fixed width for each panel kind, and hinhAnh and them share 290. The return after the switch
// covers a value outside the listed cases.
int ToolbarPanelModel::width(LoaiBang::Case kind)
{
    switch (kind) {
    case LoaiBang::Case::phimTat:
        return 280;
    case LoaiBang::Case::xepCuaSo:
        return 256;
    case LoaiBang::Case::ungDung:
        return 340;
    case LoaiBang::Case::hinhAnh:
    case LoaiBang::Case::them:
        return 290;
    }
    return 290;
}

void ToolbarPanelModel::attach(RemoteScreenModel& screen)
{
    connect(&screen, &RemoteScreenModel::bangDangMoChanged, this, [this] {
        // Each panel starts on its first list.
        setXemDaCai(false);
        // Kind, group key and width depend only on which panel is open, so loaiChanged goes out;
        // title and row count depend on it too.
        emit loaiChanged();
        emit figuresChanged();
    });
    // Shortcut groups, language, app lists and display count change a title or a row count but not
    // the open panel, so they only signal figuresChanged.
    connect(&screen, &RemoteScreenModel::shortcutGroupsChanged, this, &ToolbarPanelModel::figuresChanged);
    connect(&screen, &RemoteScreenModel::languageChanged, this, &ToolbarPanelModel::figuresChanged);
    connect(&screen.client(), &StreamClient::appsChanged, this, &ToolbarPanelModel::figuresChanged);
    connect(&screen.client(), &StreamClient::displayCountChanged, this, &ToolbarPanelModel::figuresChanged);
    // Sent once on attach so that bindings made before a screen was set read its current panel.
    emit loaiChanged();
    emit figuresChanged();
}

std::optional<LoaiBang> ToolbarPanelModel::loai() const
{
    return screen() ? screen()->bangDangMo() : std::nullopt;
}

QString ToolbarPanelModel::kind() const
{
    const std::optional<LoaiBang> open = loai();
    if (!open)
        return {};
    // A shortcut panel reports the fixed name phimTat instead of open->key(); the group itself is
    // told apart through groupKey.
    return open->kind == LoaiBang::Case::phimTat ? QStringLiteral("phimTat") : open->key();
}

QString ToolbarPanelModel::groupKey() const
{
    const std::optional<LoaiBang> open = loai();
    return open ? open->titleKey : QString();
}

QString ToolbarPanelModel::title() const
{
    const std::optional<LoaiBang> open = loai();
    if (!open)
        return {};
    switch (open->kind) {
    case LoaiBang::Case::phimTat: {
        // A group hidden meanwhile leaves an empty panel under the general title.
        const std::optional<ShortcutGroup> group = openGroup(*screen(), *open);
        return t(group ? group->titleKey : QStringLiteral("screen.shortcuts"));
    }
    case LoaiBang::Case::xepCuaSo:
        return t(QStringLiteral("screen.win.snap"));
    case LoaiBang::Case::ungDung:
        return t(QStringLiteral("screen.apps.title"));
    case LoaiBang::Case::hinhAnh:
        return t(QStringLiteral("screen.view"));
    case LoaiBang::Case::them:
        return t(QStringLiteral("screen.more"));
    }
    return {};
}

int ToolbarPanelModel::panelWidth() const
{
    const std::optional<LoaiBang> open = loai();
    // 0 while nothing is open, otherwise the table value, for example 340 for ungDung.
    return open ? width(open->kind) : 0;
}

qint64 ToolbarPanelModel::rowCount() const
{
    const std::optional<LoaiBang> open = loai();
    if (!open)
        return 0;
    const StreamClient& session = screen()->client();
    switch (open->kind) {
    case LoaiBang::Case::phimTat:
        return ShortcutsPanelModel::rowCount(openGroup(*screen(), *open));
    case LoaiBang::Case::xepCuaSo:
    case LoaiBang::Case::them:
        // A fixed figure of 3, below scrollFrom (11), so these two panels never scroll.
        return 3;
    case LoaiBang::Case::ungDung:
        // The figure depends on both app lists and on xemDaCai_, which is why setXemDaCai also
        // emits figuresChanged.
        return AppsPanelModel::rowCount(qsizetype(session.apps().size()), qsizetype(session.installedApps().size()),
                                        xemDaCai_);
    case LoaiBang::Case::hinhAnh:
        return PicturePanelModel::rowCount(session.displayCount());
    }
    return 0;
}

void ToolbarPanelModel::setXemDaCai(bool installed)
{
    // std::exchange stores the new value and returns the old one, so setting the same value again
    // emits nothing.
    if (std::exchange(xemDaCai_, installed) == installed)
        return;
    emit xemDaCaiChanged();
    emit figuresChanged();
}

void ToolbarPanelModel::close()
{
    // Without a screen no panel can be open, so there is nothing to close.
    if (screen())
        screen()->closePanel();
}

} // namespace ryn
