/*
 * Builds a test's panel surroundings around a temporary folder and pushes them into the
 * process-wide Panel ports. Each setter stores its piece in a member and then calls install().
 * install() copies the current ports, overwrites the ones this fixture owns and reinstalls them,
 * so the latest call wins. The destructor clears the ports only while they still hold this
 * fixture's texts.
 */
#include "panel/testing/panel_fixture.h"

#include "panel/panel.h"

namespace ryn::test {

namespace {

QString settingsFile(const QTemporaryDir& folder)
{
    return folder.filePath(QStringLiteral("Ryn.conf"));
}

} // namespace

// folder_ is declared before texts_ and defaults_, so the temporary directory exists when their
// files are named inside it.
PanelFixture::PanelFixture(QObject* parent)
    : QObject(parent)
    , texts_(std::make_unique<RecordingTexts>(folder_.filePath(QStringLiteral("texts.conf"))))
    , defaults_(std::make_unique<UserDefaults>(settingsFile(folder_)))
{
    connect(texts_.get(), &TextSource::languageChanged, this, &PanelFixture::languageChanged);
    install();
}

PanelFixture::~PanelFixture()
{
    // A fixture made later may have installed its own texts; its ports are then left as they are.
    if (Panel::ports().texts == texts_.get())
        Panel::install({});
}

void PanelFixture::setLanguage(const QString& language)
{
    texts_->setLanguage(language);
}

QVariant PanelFixture::storedValue(const QString& key) const
{
    return defaults_->value(key);
}

void PanelFixture::store(const QString& key, const QVariant& value)
{
    defaults_->setValue(key, value);
    install();
}

void PanelFixture::reopenDefaults()
{
    // The old UserDefaults is destroyed before the new one opens the same file, so the two never
    // have it open at once.
    defaults_.reset();
    defaults_ = std::make_unique<UserDefaults>(settingsFile(folder_));
    install();
}

void PanelFixture::clearDefaults()
{
    defaults_->remove(QString());
    install();
}

void PanelFixture::use(PanelCoordinator* coordinator, LegalTexts* legal)
{
    coordinator_ = coordinator;
    legal_ = legal;
    install();
}

void PanelFixture::useSources(const Panel::Ports& sources)
{
    sources_ = sources;
    install();
}

void PanelFixture::install()
{
    // What other fixtures installed stays; the host and remote panels' sources are this one's.
    Panel::Ports ports = Panel::ports();
    ports.hostStatus = sources_.hostStatus;
    ports.screenSharing = sources_.screenSharing;
    ports.browserLink = sources_.browserLink;
    ports.devices = sources_.devices;
    ports.openScreens = sources_.openScreens;
    ports.coordinator = coordinator_;
    ports.legal = legal_;
    ports.texts = texts_.get();
    ports.defaults = defaults_.get();
    // Both callbacks capture this; each call counts or records and then emits the matching change
    // signal.
    ports.quit = [this] {
        ++quitCount_;
        emit quitCountChanged();
    };
    ports.openUrl = [this](const QUrl& url) {
        openedUrls_ << url.toString(QUrl::FullyEncoded);
        emit openedUrlsChanged();
        // Every address is reported to the panel as opened.
        return true;
    };
    Panel::install(std::move(ports));
}

} // namespace ryn::test
