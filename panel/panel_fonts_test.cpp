#include "protocol/store/l10n.h"
#include "resources/ui/interface_fonts.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QRawFont>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace ryn;

namespace {

// Every text literal of the panel's QML: the fixed words it shows as they are, and keys and
// names, which are plain ASCII.
QStringList panelLiterals()
{
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    QStringList found;
    QDirIterator files(QStringLiteral(RYN_PANEL_QML_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QStringLiteral("/tests/")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        for (auto match = literal.globalMatch(source); match.hasNext();)
            found << match.next().captured(1);
    }
    return found;
}

// Signs such as arrows and the command key are drawn by the symbol fonts of the same Noto set,
// which Qt falls back to; letters, digits and punctuation must be the panel font's own.
bool isDrawnBySymbolFont(char32_t c, const QList<QRawFont>& symbolFonts)
{
    const QChar::Category category = QChar::category(c);
    if (category != QChar::Symbol_Math && category != QChar::Symbol_Other)
        return false;
    return std::any_of(symbolFonts.begin(), symbolFonts.end(),
                       [c](const QRawFont& font) { return font.supportsCharacter(c); });
}

// The characters of the texts that the fonts cannot draw, each with a text that holds it.
QStringList missingCharacters(const QRawFont& font, const QList<QRawFont>& symbolFonts, const QStringList& texts)
{
    QStringList missing;
    for (const QString& text : texts) {
        for (const char32_t c : text.toUcs4()) {
            if (QChar::isSpace(c) || font.supportsCharacter(c) || isDrawnBySymbolFont(c, symbolFonts))
                continue;
            missing << QStringLiteral("U+%1 in \"%2\"").arg(quint32(c), 4, 16, QLatin1Char('0')).arg(text);
        }
    }
    return missing;
}

} // namespace

// The panel's font draws every letter the panel can show: a Vietnamese letter it lacked would be
// drawn as a box, or in another font.
class PanelFontsTest : public QObject {
    Q_OBJECT

    QRawFont font_;
    QList<QRawFont> symbolFonts_;

private slots:
    void initTestCase()
    {
        const QString family = InterfaceFonts::families().constFirst();
        font_ = QRawFont::fromFont(QFont(family, 13));
        QVERIFY2(font_.isValid() && font_.familyName() == family, qPrintable(font_.familyName()));
        for (const char* symbols : {"Noto Sans Symbols", "Noto Sans Symbols2", "Noto Sans Math"}) {
            const QRawFont symbolFont = QRawFont::fromFont(QFont(QString::fromLatin1(symbols), 13));
            QCOMPARE(symbolFont.familyName(), QString::fromLatin1(symbols));
            symbolFonts_ << symbolFont;
        }
    }

    void tables_data()
    {
        QTest::addColumn<L10n::Lang>("lang");
        QTest::newRow("vi") << L10n::Lang::vi;
        QTest::newRow("en") << L10n::Lang::en;
    }

    void tables()
    {
        QFETCH(L10n::Lang, lang);
        const QStringList texts = L10n::table(lang).values();
        QVERIFY(texts.size() > 100);
        const QStringList missing = missingCharacters(font_, symbolFonts_, texts);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }

    void fixedLiterals()
    {
        const QStringList literals = panelLiterals();
        QVERIFY(literals.contains(QStringLiteral("Tiếng Việt")));
        const QStringList missing = missingCharacters(font_, symbolFonts_, literals);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }
};

QTEST_MAIN(PanelFontsTest)
#include "panel_fonts_test.moc"
