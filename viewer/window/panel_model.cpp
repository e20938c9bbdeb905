/*
 * Gives each panel its window model and passes texts, language, client and notices through it.
 * While no model is set, or once the guarded pointer has cleared because the model was destroyed,
 * these give an empty text, zero, null or nothing.
 */
#include "viewer/window/panel_model.h"

#include "protocol/store/l10n.h"
#include "viewer/window/remote_screen_model.h"

namespace ryn {

void PanelModel::setScreen(RemoteScreenModel* screen)
{
    // Setting the same model again neither connects a second time nor reruns attach, so no
    // duplicate connection forms.
    if (screen_ == screen)
        return;
    screen_ = screen;
    if (screen) {
        connect(screen, &RemoteScreenModel::languageChanged, this, &PanelModel::languageChanged);
        attach(*screen);
    }
    emit screenChanged();
    // Texts looked up before the model was known are looked up again.
    emit languageChanged();
}

int PanelModel::language() const
{
    return screen_ ? screen_->language() : 0;
}

QString PanelModel::t(const QString& key) const
{
    return screen_ ? screen_->t(key) : QString();
}

QString PanelModel::format(const QString& key, const QString& argument) const
{
    return screen_ ? screen_->context().l10n.format(key, argument) : QString();
}

StreamClient* PanelModel::client() const
{
    return screen_ ? &screen_->client() : nullptr;
}

void PanelModel::notify(const QString& text) const
{
    if (screen_)
        screen_->showNotice(text);
}

} // namespace ryn
