#pragma once

#include "base/user_defaults.h"
#include "panel/ports/text_source.h"
#include "protocol/store/l10n.h"

#include <QSet>
#include <QStringList>

namespace ryn::test {

// The application's text tables for tests, in a language the test chooses, recording every key
// looked up. A key that either table lacks is written as a warning, which fails a strict test.
class RecordingTexts : public TextSource {
    Q_OBJECT

public:
    // `settingsFile` keeps the chosen language.
    explicit RecordingTexts(const QString& settingsFile, QObject* parent = nullptr);

    QString text(const QString& key) const override;

    // "vi" or "en".
    QString language() const;
    void setLanguage(const QString& language);

    QStringList lookedUp() const;
    // The keys looked up that the Vietnamese or the English table lacks.
    QStringList missing() const;

private:
    UserDefaults defaults_;
    L10n l10n_;
    mutable QSet<QString> lookedUp_;
};

} // namespace ryn::test
