/*
 * Keeps the interface state of one remote-screen window for QML and routes its actions. The stream
 * client's state and frame-time signals drive the status box. The shared preferences hold the fit
 * and statistics choices for every window, and changes in the device book recompute the wake
 * offer. Notices expire on timers armed per text. Setters emit their signal only when the value
 * really changes, and the actions that finish later hold a QPointer, so their callbacks do nothing
 * once the model is gone.
 */
#include "viewer/window/remote_screen_model.h"

#include "base/media_time.h"
#include "base/stream_log.h"
#include "base/user_defaults.h"
#include "protocol/store/device_book.h"
#include "protocol/store/l10n.h"
#include "viewer/client/stream_client.h"
#include "viewer/window/file_chooser.h"
#include "viewer/window/remote_screen_preferences.h"
#include "viewer/window/shortcut_group_source.h"
#include "viewer/window/single_line.h"

#include <QFileInfo>
#include <QMetaEnum>

#include <cmath>

namespace ryn {

namespace {

// The saved bool under this key sets conTroMayKia's starting value; false when unset.
const QString otherCursorKey = QStringLiteral("ryndo.hienConTroMayKia");

} // namespace

// The signals are connected before the first updateStatusBox and updateCanWake, so the starting
// values are computed and later changes followed; the name is cut to one line of at most
// longestName characters.
RemoteScreenModel::RemoteScreenModel(std::shared_ptr<StreamClient> client, RemoteDevice device,
                                     RemoteScreenContext& context, QObject* parent)
    : QObject(parent), client_(std::move(client)), device_(std::move(device)),
      deviceName_(singleLine(device_.name, longestName)), context_(context),
      conTroMayKia_(context.defaults.boolValue(otherCursorKey, false))
{
    // Single-shot and precise: each updateStatusBox arms it once, for the moment the pause ends.
    statusTimer_.setSingleShot(true);
    statusTimer_.setTimerType(Qt::PreciseTimer);
    connect(&statusTimer_, &QTimer::timeout, this, &RemoteScreenModel::updateStatusBox);
    // A state change renames the state and may also show or hide the status box.
    connect(client_.get(), &StreamClient::stateChanged, this, [this] {
        emit stateNameChanged();
        updateStatusBox();
    });
    connect(client_.get(), &StreamClient::lastFrameAtChanged, this, &RemoteScreenModel::updateStatusBox);
    connect(&context.preferences, &RemoteScreenPreferences::kieuVuaKhungChanged, this,
            &RemoteScreenModel::kieuVuaKhungChanged);
    connect(&context.preferences, &RemoteScreenPreferences::moThongTinChanged, this,
            &RemoteScreenModel::moThongTinChanged);
    connect(&context.book, &DeviceBook::devicesChanged, this, &RemoteScreenModel::updateCanWake);
    connect(&context.l10n, &L10n::langChanged, this, &RemoteScreenModel::languageChanged);
    // Without a source there is nothing to follow, and shortcutGroups returns an empty list.
    if (context.shortcutGroups)
        connect(context.shortcutGroups, &ShortcutGroupSource::enabledGroupsChanged, this,
                &RemoteScreenModel::shortcutGroupsChanged);
    updateStatusBox();
    updateCanWake();
}

RemoteScreenModel::~RemoteScreenModel() = default;

QObject* RemoteScreenModel::clientObject() const
{
    return client_.get();
}

QString RemoteScreenModel::windowTitle() const
{
    return deviceName_ + QStringLiteral(" \u2014 Ryn");
}

QString RemoteScreenModel::stateName() const
{
    // The enumerator's own spelling in StreamClient::State, such as connected or failed.
    return QString::fromLatin1(QMetaEnum::fromType<StreamClient::State>().valueToKey(int(client_->state())));
}

void RemoteScreenModel::setHienThanh(bool shown)
{
    // std::exchange stores the new value and returns the old one, so the signal fires only on a
    // real change; the other setters use the same pattern.
    if (std::exchange(hienThanh_, shown) != shown)
        emit hienThanhChanged();
}

void RemoteScreenModel::setHienBanPhim(bool shown)
{
    if (std::exchange(hienBanPhim_, shown) != shown)
        emit hienBanPhimChanged();
}

QString RemoteScreenModel::kieuVuaKhung() const
{
    return KieuVuaKhung::rawValue(context_.preferences.kieuVuaKhung());
}

void RemoteScreenModel::setKieuVuaKhung(const QString& raw)
{
    // An unknown raw value is ignored: the shared fit stays and no signal fires.
    if (const std::optional<KieuVuaKhung::Kind> kind = KieuVuaKhung::fromRawValue(raw))
        context_.preferences.setKieuVuaKhung(*kind);
}

bool RemoteScreenModel::moThongTin() const
{
    return context_.preferences.moThongTin();
}

void RemoteScreenModel::setMoThongTin(bool expanded)
{
    context_.preferences.setMoThongTin(expanded);
}

void RemoteScreenModel::setConTroMayKia(bool shown)
{
    if (std::exchange(conTroMayKia_, shown) != shown)
        emit conTroMayKiaChanged();
}

QVariantList RemoteScreenModel::shortcutGroups() const
{
    QVariantList groups;
    if (!context_.shortcutGroups)
        return groups;
    // Each enabled group becomes a map with titleKey and icon for QML.
    for (const ShortcutGroupSource::Group& group : context_.shortcutGroups->enabledGroups())
        groups.append(QVariantMap{{QStringLiteral("titleKey"), group.titleKey}, {QStringLiteral("icon"), group.icon}});
    return groups;
}

int RemoteScreenModel::language() const
{
    return int(context_.l10n.effectiveLang());
}

QString RemoteScreenModel::t(const QString& key) const
{
    return context_.l10n.t(key);
}

void RemoteScreenModel::showNotice(const QString& text)
{
    // Showing the same text again emits nothing but arms another timer; the first timer still
    // clears it, so a repeat does not extend its time.
    if (std::exchange(notice_, text) != text)
        emit noticeChanged();
    // Only the text it was armed for: a newer notice keeps its own full time.
    QTimer::singleShot(context_.times.notice, this, [this, text] {
        // Checking against the captured text keeps an older timer off a newer notice, e.g. A at 0
        // ms and B at 800 ms: A's timer at 1600 ms finds B and leaves it, B's at 2400 ms clears
        // it.
        if (notice_ == text && !notice_.isEmpty()) {
            notice_.clear();
            emit noticeChanged();
        }
    });
}

void RemoteScreenModel::showSent(const QString& text)
{
    showNotice(context_.l10n.format(QStringLiteral("screen.sent"), text));
}

void RemoteScreenModel::setBangDangMo(std::optional<LoaiBang> kind)
{
    if (std::exchange(bangDangMo_, kind) != kind)
        emit bangDangMoChanged();
}

void RemoteScreenModel::togglePanel(const QString& kindKey, bool open)
{
    const std::optional<LoaiBang> kind = LoaiBang::fromKey(kindKey);
    if (!kind)
        return;
    // A kind that was open is closed; any other kind replaces the open panel. An unknown key
    // changes nothing.
    setBangDangMo(open ? std::nullopt : kind);
}

void RemoteScreenModel::closePanel()
{
    setBangDangMo(std::nullopt);
}

void RemoteScreenModel::requestApps()
{
    client_->input().ask(StreamMessage::requestApps);
}

void RemoteScreenModel::disconnect()
{
    // Without a handler set, disconnecting does nothing.
    if (onDisconnect_)
        onDisconnect_();
}

void RemoteScreenModel::sendFile()
{
    // The chooser answers later; the QPointer drops the answer if the model is gone, and a
    // cancelled choice (no path) sends nothing.
    context_.files.chooseFile(dialogParent_, t(QStringLiteral("screen.file.send")),
                              [self = QPointer<RemoteScreenModel>(this)](std::optional<QString> path) {
                                  if (self && path)
                                      self->sendChosenFile(*path);
                              });
}

void RemoteScreenModel::sendChosenFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    showNotice(context_.l10n.format(QStringLiteral("screen.file.sending"), name));
    const QPointer<RemoteScreenModel> self(this);
    FileSender::Report report;
    // Only a share of 1.0 or above shows the done notice; partial progress shows nothing.
    report.progress = [self, name](double share) {
        if (self && share >= 1.0)
            self->showNotice(self->context_.l10n.format(QStringLiteral("screen.file.done"), name));
    };
    // A transfer that stops on the way (the file stops reading, the session ends) failed too.
    report.finished = [self](bool delivered) {
        if (self && !delivered)
            self->showNotice(self->t(QStringLiteral("screen.file.fail")));
    };
    // A send the client refuses at once gets the failure notice directly, right after the sending
    // notice.
    if (!client_->sendFile(path, std::move(report)))
        showNotice(t(QStringLiteral("screen.file.fail")));
}

void RemoteScreenModel::wake()
{
    // wakeOnLAN's result picks the notice; on failure the log line and the notice also name the
    // machine.
    if (context_.book.wakeOnLAN(device_.deviceID)) {
        showNotice(t(QStringLiteral("screen.wake.sent")));
        return;
    }
    streamLog(QStringLiteral("đánh thức ") + deviceName_ + QStringLiteral(": không gửi được gói nào"));
    showNotice(context_.l10n.format(QStringLiteral("remote.wake.failed"), deviceName_));
}

void RemoteScreenModel::updateStatusBox()
{
    const double delay = context_.times.statusDelaySeconds;
    // Seconds since the last shown picture, on the media clock.
    const double still = mediaTime() - client_->lastFrameAt();
    const bool connected = client_->state() == StreamClient::State::connected;
    // The box shows only when not connected and past the pause; e.g. with delay 3.0 and still 1.2
    // it stays hidden and the timer below is set to ceil(1800) + 1 = 1801 ms, just after the pause
    // ends, so the next check sees still above delay.
    const bool shown = !connected && still > delay;
    if (std::exchange(statusBoxShown_, shown) != shown)
        emit statusBoxShownChanged();
    // A binding never sees time pass: the box is looked at again when the picture has stood still
    // long enough.
    if (!connected && !shown)
        statusTimer_.start(std::chrono::milliseconds(qint64(std::ceil((delay - still) * 1000)) + 1));
    else
        statusTimer_.stop();
}

void RemoteScreenModel::updateCanWake()
{
    const QList<RemoteDevice>& saved = context_.book.devices();
    // The match is by deviceID; an empty ID matches nothing, so the window's own copy decides.
    const auto entry = std::find_if(saved.cbegin(), saved.cend(), [this](const RemoteDevice& each) {
        return !device_.deviceID.isEmpty() && each.deviceID == device_.deviceID;
    });
    // The book learns the machine's addresses from its host; the window's copy may predate them.
    const bool can = entry != saved.cend() ? entry->canWakeOnLAN() : device_.canWakeOnLAN();
    if (std::exchange(canWake_, can) != can)
        emit canWakeChanged();
}

} // namespace ryn
