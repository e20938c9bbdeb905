#pragma once

#include "viewer/window/file_chooser.h"

#include <QQmlComponent>
#include <QTranslator>

class QQmlEngine;

namespace ryn {

class L10n;

// The file question as QtQuick.Dialogs asks it: one existing file, folders not choosable, over
// the window it belongs to, its words and its files' sizes in the language shown when it opens.
// Main thread.
class DialogFileChooser : public FileChooser {
public:
    DialogFileChooser(QQmlEngine& engine, const L10n& l10n);
    ~DialogFileChooser() override;

    void chooseFile(QWindow* parent, const QString& prompt, Chosen chosen) override;

private:
    // The words Qt's own dialog shows that no property sets, from the table: its filter's label.
    class DialogWords : public QTranslator {
    public:
        explicit DialogWords(const L10n& l10n) : l10n_(l10n) {}
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char* disambiguation, int n) const override;

    private:
        const L10n& l10n_;
    };

    const L10n& l10n_;
    QQmlComponent component_;
    DialogWords words_;
};

} // namespace ryn
