/*
 * Owns the settings page's fakes and installs them into the process-wide Panel ports beside
 * whatever else is installed. reset() returns every fake to its first state and replaces the
 * shared display table with a fresh one holding a single 1920 × 1080 display, then installs.
 * install() hands out display settings through a factory that captures the current table, so a
 * table replaced later reaches only the factories installed after it. The setters write straight
 * into the fakes or the table, and the query methods read back what the page asked of them.
 */
#include "panel/testing/settings_fixture.h"

#include "panel/panel.h"
#include "panel/testing/recording_texts.h"

#include <QDateTime>

#include <algorithm>

namespace ryn::test {

namespace {

// Maps the page's language choice to the code RecordingTexts::setLanguage takes; Automatic becomes
// "system".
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

// A display as a display manager lists it: its current mode is id * 100, and it offers that one
// and 1024 × 768 (id * 100 + 1) unless it has no modes to offer.
DisplaySettings::Display listed(const QVariantMap& entry, quint32 main)
{
    // Missing fields read as 0. Entry {id 2, width 2560, height 1440} with main 1 becomes a
    // secondary display with current mode 200, offering 200 (2560 × 1440) and 201 (1024 × 768).
    const auto id = entry.value(QStringLiteral("id")).toUInt();
    const int width = entry.value(QStringLiteral("width")).toInt();
    const int height = entry.value(QStringLiteral("height")).toInt();
    // The name is a text key, and the display counts as mirrored when its mirrors field is
    // nonzero.
    DisplaySettings::Display display{id, id == main ? QStringLiteral("display.mainName") : QStringLiteral("display.secondaryName"),
                                     id == main, qint32(id * 100), {}, entry.value(QStringLiteral("mirrors")).toUInt() != 0};
    if (!entry.value(QStringLiteral("noModes")).toBool())
        display.modes = {{qint32(id * 100), width, height}, {qint32(id * 100 + 1), 1024, 768}};
    return display;
}

} // namespace

SettingsFixture::SettingsFixture(QObject* parent) : QObject(parent)
{
    // Looks up the installed texts at call time, so it follows whichever texts are installed then.
    // When those are not RecordingTexts, the choice is dropped.
    settings_.onLanguage = [](PanelSettings::Language language) {
        if (auto* texts = dynamic_cast<RecordingTexts*>(Panel::ports().texts))
            texts->setLanguage(rawLanguage(language));
    };
    reset();
}

SettingsFixture::~SettingsFixture()
{
    // Uninstalls only while the installed settings are still this fixture's, so a newer fixture's
    // ports stay. Only the six ports that install() sets are cleared.
    if (Panel::ports().settings != &settings_)
        return;
    Panel::Ports ports = Panel::ports();
    ports.settings = nullptr;
    ports.permissions = nullptr;
    ports.updates = nullptr;
    ports.shortcuts = nullptr;
    ports.host = nullptr;
    ports.displays = nullptr;
    Panel::install(std::move(ports));
}

void SettingsFixture::reset()
{
    settings_.setDetail(PanelSettings::Simple);
    settings_.setShowInDock(false);
    settings_.setLaunchAtLogin(false);
    settings_.setHotkey(-1);
    // Calls are cleared after the setters above, so nothing they record survives the reset.
    settings_.clearCalls();
    permissions_.set(true, true);
    permissions_.clearCalls();
    updates_.supported = false;
    updates_.version = QStringLiteral("?");
    shortcuts_.reset();
    host_.setAllowsDirectLAN(true);
    host_.setInterface({}, {});
    // A fresh table: factories installed earlier keep the old one, and the install below captures
    // this one.
    displays_ = std::make_shared<FakeDisplaySettings::Table>();
    setDisplays({QVariantMap{{QStringLiteral("id"), 1}, {QStringLiteral("width"), 1920}, {QStringLiteral("height"), 1080}}}, 1);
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
    // Each call of the factory makes a new FakeDisplaySettings over the same shared table, so what
    // one records shows in chosenModes() and mirrors().
    ports.displays = [displays = displays_] { return std::make_unique<FakeDisplaySettings>(displays); };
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
    // Fields apply in the map's key order, which is alphabetical.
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
            // Written as a plain field, so no change is signalled for it here.
            power.onACPower = value.toBool();
        } else if (name == QLatin1String("next")) {
            // "07:30" plans a wake today at 07:30, and an empty string leaves none planned. A
            // string that does not parse as HH:mm gives an invalid time.
            power.next.reset();
            if (!value.toString().isEmpty())
                power.next = QDateTime(QDate::currentDate(), QTime::fromString(value.toString(), QStringLiteral("HH:mm")));
        } else {
            // Any other name goes to the Qt property of that name; setProperty on an undeclared
            // name adds a dynamic property.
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
    // The frame sums the widths and takes the largest height of the displays that mirror nothing.
    // 1920 × 1080 beside 2560 × 1440 gives 4480 × 1440, and a mirroring display is listed but adds
    // nothing.
    displays_->displays.clear();
    displays_->frame = QSize(0, 0);
    for (const QVariant& entry : displays) {
        const QVariantMap d = entry.toMap();
        displays_->displays.push_back(listed(d, quint32(main)));
        if (displays_->displays.back().isMirrored)
            continue;
        displays_->frame.rwidth() += d.value(QStringLiteral("width")).toInt();
        displays_->frame.rheight() = std::max(displays_->frame.height(), d.value(QStringLiteral("height")).toInt());
    }
}

void SettingsFixture::setDisplayFailure(int code)
{
    displays_->failureCode = code;
}

QVariantMap SettingsFixture::chosenModes() const
{
    QVariantMap modes;
    // The numeric display ids become decimal string keys, so a mode asked for display 2 appears
    // under "2".
    for (auto it = displays_->modes.begin(); it != displays_->modes.end(); ++it)
        modes.insert(QString::number(it.key()), it.value());
    return modes;
}

QVariantList SettingsFixture::mirrors() const
{
    QVariantList asked;
    // Copied as booleans in the table's order.
    for (const bool on : displays_->mirrors)
        asked << on;
    return asked;
}

} // namespace ryn::test
