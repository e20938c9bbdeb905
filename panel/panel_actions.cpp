/*
 * Carries out the panel's user actions. Quit and mail go through the installed ports so that a
 * test can replace them, while copy and version go straight to the clipboard and the app version.
 */
#include "panel/panel_actions.h"

#include "panel/app_version.h"
#include "panel/legal_window.h"
#include "panel/mail_link.h"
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

void PanelActions::shareByMail(const QString& subject, const QString& message, const QString& link) const
{
    Panel::ports().openUrl(mailLink(subject, message, link));
}

QString PanelActions::appVersion() const
{
    return ryn::appVersion();
}

} // namespace ryn
