#pragma once

#include "panel/ports/shortcut_catalog.h"

namespace ryn::test {

// A catalogue of 29 shortcuts in five groups, named by the text tables' keys and with the chords
// the real one shows, with the hidden names in memory; `hide` stores a name as another program
// would, catalogued or not.
class FakeShortcutCatalog : public ShortcutCatalog {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings fixture holds it")

public:
    using ShortcutCatalog::ShortcutCatalog;

    QVariantList groups() const override;
    QStringList disabled() const override { return disabled_; }
    int totalCount() const override;
    int shownCount() const override;
    void setEnabled(const QString& nameKey, bool enabled) override;
    void reset() override;

    Q_INVOKABLE void hide(const QString& nameKey);

private:
    QStringList disabled_;
};

} // namespace ryn::test
