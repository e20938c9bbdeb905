#pragma once

#include "base/user_defaults.h"
#include "panel/panel.h"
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
// temporary file; a quit that only counts and a desktop that only records the addresses it is
// given. Tests give their own coordinator, legal texts and sources to the views. In QML it is the singleton PanelFixture, one per test file.
class PanelFixture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(int quitCount READ quitCount NOTIFY quitCountChanged)
    // Every address the panel handed to the desktop, in order.
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)

public:
    explicit PanelFixture(QObject* parent = nullptr);
    ~PanelFixture() override;

    QString language() const { return texts_->language(); }
    void setLanguage(const QString& language);
    int quitCount() const { return quitCount_; }
    QStringList openedUrls() const { return openedUrls_; }

    // The coordinator and legal texts of the views the test makes outside QML.
    void use(PanelCoordinator* coordinator, LegalTexts* legal);
    // The host and remote panels' sources (the host status to the open screens) of those views.
    void useSources(const Panel::Ports& sources);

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
    void openedUrlsChanged();

private:
    void install();

    QTemporaryDir folder_;
    std::unique_ptr<RecordingTexts> texts_;
    std::unique_ptr<UserDefaults> defaults_;
    PanelCoordinator* coordinator_ = nullptr;
    LegalTexts* legal_ = nullptr;
    Panel::Ports sources_;
    int quitCount_ = 0;
    QStringList openedUrls_;
};

} // namespace ryn::test
