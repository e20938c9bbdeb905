#pragma once

#include "base/user_defaults.h"
#include "panel/testing/recording_texts.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace ryn {
class LegalTexts;
class PanelCoordinator;
} // namespace ryn

namespace ryn::test {

// The panel's surroundings in a test, installed for the process while it lives: the real text
// tables in a language of the test's choice, recording each key looked up; user defaults in a
// temporary file; and a quit that only counts. Tests give their own coordinator and legal texts
// to the views. In QML it is the singleton PanelFixture, one per test file.
class PanelFixture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(int quitCount READ quitCount NOTIFY quitCountChanged)

public:
    explicit PanelFixture(QObject* parent = nullptr);
    ~PanelFixture() override;

    QString language() const { return texts_->language(); }
    void setLanguage(const QString& language);
    int quitCount() const { return quitCount_; }

    // The coordinator and legal texts of the views the test makes outside QML.
    void use(PanelCoordinator* coordinator, LegalTexts* legal);

    RecordingTexts& texts() { return *texts_; }
    UserDefaults& defaults() { return *defaults_; }

    Q_INVOKABLE QStringList lookedUpKeys() const { return texts_->lookedUp(); }
    Q_INVOKABLE QStringList missingKeys() const { return texts_->missing(); }

    // What the defaults hold under a key, and writing any value there as another program would.
    Q_INVOKABLE QVariant storedValue(const QString& key) const;
    Q_INVOKABLE void store(const QString& key, const QVariant& value);
    // Lets go of the defaults, as the program does when it ends, and opens the same file afresh.
    Q_INVOKABLE void reopenDefaults();
    // Removes every panel preference written so far.
    Q_INVOKABLE void clearDefaults();

signals:
    void languageChanged();
    void quitCountChanged();

private:
    void install();

    QTemporaryDir folder_;
    std::unique_ptr<RecordingTexts> texts_;
    std::unique_ptr<UserDefaults> defaults_;
    PanelCoordinator* coordinator_ = nullptr;
    LegalTexts* legal_ = nullptr;
    int quitCount_ = 0;
};

} // namespace ryn::test
