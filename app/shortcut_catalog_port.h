#pragma once

#include "panel/ports/shortcut_catalog.h"

namespace ryn {

class ShortcutSettings;

// The settings page's shortcut catalogue on the remote window's catalogue and the user's hidden
// shortcuts. Main thread; the settings outlive it.
class ShortcutCatalogPort final : public ShortcutCatalog {
    Q_OBJECT

public:
    explicit ShortcutCatalogPort(ShortcutSettings& settings, QObject* parent = nullptr);

    QVariantList groups() const override;
    QStringList disabled() const override;
    int totalCount() const override;
    int shownCount() const override;
    void setEnabled(const QString& nameKey, bool enabled) override;
    void reset() override;

private:
    ShortcutSettings& settings_;
};

} // namespace ryn
