#include "resources/ui/interface_fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QTest>

namespace ryn {

class InterfaceFontsTest : public QObject {
    Q_OBJECT
private slots:
    void installedOnThisMachine()
    {
        QCOMPARE(InterfaceFonts::missing(QFontDatabase::families()), QStringList());
        QCOMPARE(InterfaceFonts::reportMissing(), QStringList());
    }

    // A machine without the icon font still draws: the family is named as missing, whatever the
    // letter case of the installed names.
    void missingFamiliesAreNamed()
    {
        QCOMPARE(InterfaceFonts::missing({QStringLiteral("noto sans"), QStringLiteral("Noto Sans Mono")}),
                 QStringList{QStringLiteral("Material Icons")});
        QCOMPARE(InterfaceFonts::missing({}), InterfaceFonts::families());
    }
};

} // namespace ryn

QTEST_MAIN(ryn::InterfaceFontsTest)
#include "interface_fonts_test.moc"
