#include "viewer/window/dialog_file_chooser.h"

#include "base/user_defaults.h"
#include "protocol/store/l10n.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <optional>

using namespace ryn;

// The file question as QtQuick.Dialogs asks it: one file, the prompt on its confirming button, its
// words in the language shown, and the answer once, whether a path or a cancel.
class DialogFileChooserTest : public QObject {
    Q_OBJECT

    QTemporaryDir config_;

    static QObject* openDialog(QWindow& window)
    {
        for (QObject* child : window.children()) {
            if (child->property("fileMode").isValid())
                return child;
        }
        return nullptr;
    }

    // The locale the dialog's own parts write its files' sizes in: its popup's.
    static std::optional<QLocale> popupLocale(QWindow& window)
    {
        for (QObject* child : window.children()) {
            const QVariant locale = child->property("locale");
            if (child->inherits("QQuickPopup") && locale.userType() == QMetaType::QLocale)
                return locale.toLocale();
        }
        return std::nullopt;
    }

private slots:
    void answers_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("a file") << true;
        QTest::newRow("cancelled") << false;
    }

    void answers()
    {
        QFETCH(bool, accept);
        QQmlEngine engine;
        // Not shown: the dialog's own drawing is Qt's to test.
        QQuickWindow window;
        window.resize(800, 600);
        UserDefaults defaults(config_.filePath(QStringLiteral("d.conf")));
        L10n l10n(defaults, [] { return QStringList{QStringLiteral("vi-VN")}; });
        DialogFileChooser chooser(engine, l10n);
        int answers = 0;
        std::optional<QString> answer;
        chooser.chooseFile(&window, QStringLiteral("Gửi tệp"), [&](std::optional<QString> path) {
            ++answers;
            answer = path;
        });
        QObject* dialog = openDialog(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->property("acceptLabel").toString(), QStringLiteral("Gửi tệp"));
        // Its other words in the language shown, Qt's own filter label too.
        QCOMPARE(dialog->property("rejectLabel").toString(), QStringLiteral("Huỷ"));
        QCOMPARE(dialog->property("nameFilters").toStringList(), QStringList{QStringLiteral("Mọi tệp (*)")});
        QCOMPARE(QCoreApplication::translate("FileDialog", "Filter"), QStringLiteral("Loại tệp"));
        QCOMPARE(dialog->property("fileMode").toInt(), 0); // one existing file
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("a.txt"));
        QFile made(file);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        // As the dialog ends when the user picked a file and confirmed it, or cancelled.
        if (accept) {
            QVERIFY(dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder.path())));
            QVERIFY(dialog->setProperty("selectedFile", QUrl::fromLocalFile(file)));
            QVERIFY(QMetaObject::invokeMethod(dialog, "accepted"));
        } else {
            QVERIFY(QMetaObject::invokeMethod(dialog, "rejected"));
        }
        QCOMPARE(answers, 1);
        QCOMPARE(answer, accept ? std::optional<QString>(file) : std::nullopt);
        QTRY_VERIFY(!openDialog(window));
    }

    void sizesInTheLanguageShown_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("size");
        QTest::newRow("vi") << "vi-VN" << "0 byte";
        QTest::newRow("en") << "en-GB" << "0 bytes";
    }

    // Whatever the process's locale, the files' sizes follow the language shown.
    void sizesInTheLanguageShown()
    {
        QFETCH(QString, language);
        QFETCH(QString, size);
        QQmlEngine engine;
        QQuickWindow window;
        UserDefaults defaults(config_.filePath(QStringLiteral("d.conf")));
        L10n l10n(defaults, [language] { return QStringList{language}; });
        DialogFileChooser chooser(engine, l10n);
        chooser.chooseFile(&window, QStringLiteral("Send"), [](std::optional<QString>) {});
        const std::optional<QLocale> locale = popupLocale(window);
        QVERIFY(locale);
        QCOMPARE(locale->formattedDataSize(0), size);
        QCOMPARE(locale->language(), QLocale(language).language());
        QVERIFY(QMetaObject::invokeMethod(openDialog(window), "rejected"));
    }
};

QTEST_MAIN(DialogFileChooserTest)
#include "dialog_file_chooser_test.moc"
