/*
 * Looks panel texts up in the application's table and forwards its language changes as the panel's
 * signal.
 */
#include "app/l10n_panel_port.h"

#include "protocol/store/l10n.h"

namespace ryn {

L10nPanelPort::L10nPanelPort(const L10n& l10n, QObject* parent) : TextSource(parent), l10n_(l10n)
{
    connect(&l10n, &L10n::langChanged, this, &TextSource::languageChanged);
}

QString L10nPanelPort::text(const QString& key) const
{
    return l10n_.t(key);
}

} // namespace ryn
