#pragma once

#include "panel/ports/legal_texts.h"

namespace ryn {

class L10n;
class PanelCoordinator;

// The legal window's notes: the application's sections for the pairing server the pairing link
// is set to now, their plain text in the language the table shows now, and the build's website.
// The pairing link is read when the sections first are, and followed from then on. Main thread;
// the table and the coordinator outlive it.
class LegalPanelPort final : public LegalTexts {
    Q_OBJECT

public:
    LegalPanelPort(const L10n& l10n, PanelCoordinator& coordinator, QObject* parent = nullptr);

    QList<Section> sections() const override;
    QString plainText() const override;
    QString website() const override;

private:
    QString pairingHost() const;

    const L10n& l10n_;
    PanelCoordinator& coordinator_;
    mutable bool following_ = false;
};

} // namespace ryn
