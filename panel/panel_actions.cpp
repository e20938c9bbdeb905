#include "panel/panel_actions.h"

#include "panel/app_version.h"
#include "panel/legal_window.h"
#include "panel/panel.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ryn {

void PanelActions::quit() const
{
    Panel::ports().quit();
}

void PanelActions::openLegalWindow() const
{
    ryn::openLegalWindow();
}

void PanelActions::copyText(const QString& text) const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

QString PanelActions::appVersion() const
{
    return ryn::appVersion();
}

} // namespace ryn
