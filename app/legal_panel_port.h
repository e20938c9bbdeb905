#pragma once

#include "panel/ports/legal_texts.h"

namespace ryn {

class L10n;

// The legal window's notes: the application's sections, and its plain text in the language the
// table shows now. Main thread; the table outlives it.
class LegalPanelPort final : public LegalTexts {
    Q_OBJECT

public:
    explicit LegalPanelPort(const L10n& l10n, QObject* parent = nullptr);

    QList<Section> sections() const override;
    QString plainText() const override;

private:
    const L10n& l10n_;
};

} // namespace ryn
