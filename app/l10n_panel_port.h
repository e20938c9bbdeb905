#pragma once

#include "panel/ports/text_source.h"

namespace ryn {

class L10n;

// The panel's texts from the application's table; a change of its language reaches the panel.
// Main thread; the table outlives it.
class L10nPanelPort final : public TextSource {
    Q_OBJECT

public:
    explicit L10nPanelPort(const L10n& l10n, QObject* parent = nullptr);

    QString text(const QString& key) const override;

private:
    const L10n& l10n_;
};

} // namespace ryn
