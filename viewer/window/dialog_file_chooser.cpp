#include "viewer/window/dialog_file_chooser.h"

#include "base/stream_log.h"
#include "protocol/store/l10n.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVariant>
#include <QWindow>

namespace ryn {

namespace {

// The dialog's answer, once: the file the user accepted, or nothing.
class Answer : public QObject {
    Q_OBJECT

public:
    Answer(QObject* dialog, FileChooser::Chosen chosen) : QObject(dialog), dialog_(dialog), chosen_(std::move(chosen)) {}

public slots:
    void accepted()
    {
        const QUrl file = dialog_->property("selectedFile").toUrl();
        finish(file.isLocalFile() ? std::optional<QString>(file.toLocalFile()) : std::nullopt);
    }
    void rejected() { finish(std::nullopt); }

private:
    void finish(std::optional<QString> path)
    {
        if (!chosen_)
            return;
        const FileChooser::Chosen chosen = std::exchange(chosen_, nullptr);
        dialog_->deleteLater();
        chosen(std::move(path));
    }

    QObject* dialog_;
    FileChooser::Chosen chosen_;
};

// The locale of the language shown; its English is the British the tables write.
QLocale localeOf(L10n::Lang lang)
{
    return lang == L10n::Lang::vi ? QLocale(QLocale::Vietnamese, QLocale::Vietnam)
                                  : QLocale(QLocale::English, QLocale::UnitedKingdom);
}

} // namespace

QString DialogFileChooser::DialogWords::translate(const char* context, const char* source, const char*, int) const
{
    if (qstrcmp(context, "FileDialog") == 0 && qstrcmp(source, "Filter") == 0)
        return l10n_.t(QStringLiteral("screen.file.filter"));
    return {};
}

DialogFileChooser::DialogFileChooser(QQmlEngine& engine, const L10n& l10n)
    : l10n_(l10n), component_(&engine), words_(l10n)
{
    component_.setData("import QtQuick.Dialogs\nFileDialog { fileMode: FileDialog.OpenFile }", QUrl());
    QCoreApplication::installTranslator(&words_);
}

DialogFileChooser::~DialogFileChooser()
{
    QCoreApplication::removeTranslator(&words_);
}

void DialogFileChooser::chooseFile(QWindow* parent, const QString& prompt, Chosen chosen)
{
    // The dialog writes its files' sizes in the locale its window's items hold; without one, in
    // the process's, whatever the language shown. Their dates keep the process's format, as every
    // other program's do.
    if (auto* window = qobject_cast<QQuickWindow*>(parent))
        window->contentItem()->setProperty("locale", localeOf(l10n_.effectiveLang()));
    QObject* dialog = component_.createWithInitialProperties(
        {{QStringLiteral("acceptLabel"), prompt}, {QStringLiteral("title"), prompt},
         {QStringLiteral("rejectLabel"), l10n_.t(QStringLiteral("remote.cancel"))},
         {QStringLiteral("nameFilters"), QStringList{l10n_.t(QStringLiteral("screen.file.any"))}},
         {QStringLiteral("parentWindow"), QVariant::fromValue(parent)}});
    if (!dialog) {
        streamLog(QStringLiteral("không mở được hộp chọn tệp — ") + component_.errorString());
        chosen(std::nullopt);
        return;
    }
    // A question still open when its window goes, goes with it.
    dialog->setParent(parent);
    auto* answer = new Answer(dialog, std::move(chosen));
    QObject::connect(dialog, SIGNAL(accepted()), answer, SLOT(accepted()));
    QObject::connect(dialog, SIGNAL(rejected()), answer, SLOT(rejected()));
    QMetaObject::invokeMethod(dialog, "open");
}

} // namespace ryn

#include "dialog_file_chooser.moc"
