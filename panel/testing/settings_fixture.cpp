#include "panel/testing/settings_fixture.h"

#include "panel/panel.h"
#include "panel/testing/recording_texts.h"

#include <QDateTime>

namespace ryn::test {

namespace {

QString rawLanguage(PanelSettings::Language language)
{
    switch (language) {
    case PanelSettings::Vietnamese:
        return QStringLiteral("vi");
    case PanelSettings::English:
        return QStringLiteral("en");
    case PanelSettings::Automatic:
        break;
    }
    return QStringLiteral("system");
}

} // namespace

SettingsFixture::SettingsFixture(QObject* parent) : QObject(parent)
{
    settings_.onLanguage = [](PanelSettings::Language language) {
        if (auto* texts = dynamic_cast<RecordingTexts*>(Panel::ports().texts))
            texts->setLanguage(rawLanguage(language));
    };
    reset();
}

SettingsFixture::~SettingsFixture()
{
    if (Panel::ports().settings != &settings_)
        return;
    Panel::Ports ports = Panel::ports();
    ports.settings = nullptr;
    ports.permissions = nullptr;
    ports.updates = nullptr;
    ports.shortcuts = nullptr;
    ports.host = nullptr;
    ports.displayServices = nullptr;
    Panel::install(std::move(ports));
}

void SettingsFixture::reset()
{
    settings_.setDetail(PanelSettings::Simple);
    settings_.setShowInDock(false);
    settings_.setLaunchAtLogin(false);
    settings_.setHotkey(-1);
    settings_.clearCalls();
    permissions_.set(true, true);
    permissions_.clearCalls();
    updates_.supported = false;
    updates_.version = QStringLiteral("?");
    shortcuts_.reset();
    host_.setAllowsDirectLAN(true);
    host_.setInterface({}, {});
    displays_ = std::make_shared<FakeDisplays>();
    displays_->displays = {FakeDisplays::fake(1, 1920, 1080)};
    displays_->main = 1;
    install();
}

void SettingsFixture::install()
{
    Panel::Ports ports = Panel::ports();
    ports.settings = &settings_;
    ports.permissions = &permissions_;
    ports.updates = &updates_;
    ports.shortcuts = &shortcuts_;
    ports.host = &host_;
    ports.displayServices = [displays = displays_] { return std::make_unique<SharedDisplays>(displays); };
    Panel::install(std::move(ports));
}

void SettingsFixture::setUpdates(bool supported, const QString& version)
{
    updates_.supported = supported;
    updates_.version = version;
}

void SettingsFixture::setPower(const QVariantMap& state)
{
    FakePowerManager& power = host_.fakePower();
    for (auto field = state.begin(); field != state.end(); ++field) {
        const QString& name = field.key();
        const QVariant& value = field.value();
        if (name == QLatin1String("needsAuthorization")) {
            power.setNeedsAuthorization(value.toBool());
        } else if (name == QLatin1String("holdingAwake")) {
            power.setHoldingAwake(value.toBool());
        } else if (name == QLatin1String("message")) {
            power.setMessage(value.toString());
        } else if (name == QLatin1String("wakeOnNetworkOn")) {
            power.setWakeOnNetworkOn(value.toBool());
        } else if (name == QLatin1String("scheduleAvailable")) {
            power.setScheduleAvailable(value.toBool());
        } else if (name == QLatin1String("onACPower")) {
            power.onACPower = value.toBool();
        } else if (name == QLatin1String("next")) {
            power.next.reset();
            if (!value.toString().isEmpty())
                power.next = QDateTime(QDate::currentDate(), QTime::fromString(value.toString(), QStringLiteral("HH:mm")));
        } else {
            power.setProperty(name.toLatin1().constData(), value);
        }
    }
    // What the card reads through operations changes with no signal of its own.
    emit power.scheduledWakesChanged();
}

QStringList SettingsFixture::powerCalls()
{
    return host_.fakePower().callNames();
}

void SettingsFixture::setDisplays(const QVariantList& displays, int main)
{
    displays_->displays.clear();
    for (const QVariant& entry : displays) {
        const QVariantMap d = entry.toMap();
        FakeDisplays::Fake fake = FakeDisplays::fake(d.value(QStringLiteral("id")).toUInt(), d.value(QStringLiteral("width")).toInt(),
                                                     d.value(QStringLiteral("height")).toInt(),
                                                     d.value(QStringLiteral("mirrors")).toUInt());
        if (d.value(QStringLiteral("noModes")).toBool())
            fake.modes.reset();
        displays_->displays.push_back(fake);
    }
    displays_->main = quint32(main);
}

void SettingsFixture::setDisplayFailure(int code)
{
    displays_->completionCode = code;
}

QVariantMap SettingsFixture::chosenModes() const
{
    QVariantMap modes;
    for (auto it = displays_->record->modes.begin(); it != displays_->record->modes.end(); ++it)
        modes.insert(QString::number(it.key()), it.value());
    return modes;
}

QVariantMap SettingsFixture::mirrors() const
{
    QVariantMap mirrors;
    for (auto it = displays_->record->mirrors.begin(); it != displays_->record->mirrors.end(); ++it)
        mirrors.insert(QString::number(it.key()), it.value());
    return mirrors;
}

} // namespace ryn::test
