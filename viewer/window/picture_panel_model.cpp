/*
 * Backs the picture panel's QML properties and actions with the stream client that the panel base
 * supplies. The display count, the current display and the quality mode are read from that client
 * and announced again whenever its signals fire. The actions send a display selection or a
 * key-frame request, set the quality or the shared fit, and show a notice. Each read and action
 * checks for a missing client first, returning a neutral value or leaving the session alone.
 */
#include "viewer/window/picture_panel_model.h"

#include "protocol/session/control_payloads.h"
#include "viewer/client/stream_client.h"
#include "viewer/window/kieu_vua_khung.h"
#include "viewer/window/remote_screen_model.h"

#include <QStringList>

#include <algorithm>

namespace ryn {

// Fewer than 2 displays give a fixed 9; more grow the figure with them, e.g. 3 displays give 13.
qint64 PicturePanelModel::rowCount(qint64 displayCount)
{
    return displayCount < 2 ? 9 : displayCount + 10;
}

// Follows the new screen's client from now on, and emits both signals at once so bindings read
// this client's values right away.
void PicturePanelModel::attach(RemoteScreenModel& screen)
{
    connect(&screen.client(), &StreamClient::displayCountChanged, this, &PicturePanelModel::displaysChanged);
    connect(&screen.client(), &StreamClient::currentDisplayChanged, this, &PicturePanelModel::displaysChanged);
    connect(&screen.client(), &StreamClient::qualityModeChanged, this, &PicturePanelModel::qualityModeChanged);
    emit displaysChanged();
    emit qualityModeChanged();
}

int PicturePanelModel::displayRows() const
{
    // Without a client the count is taken as one display, so no rows; above mostDisplayRows it is
    // capped, e.g. 100 displays give 64 rows.
    const qint64 count = client() ? client()->displayCount() : 1;
    return count < 2 ? 0 : int(std::min<qint64>(count, mostDisplayRows));
}

int PicturePanelModel::currentDisplay() const
{
    // The host's index is clamped to -1..mostDisplayRows before the cast to int, so -1 passes
    // unchanged and a huge value becomes 64; without a client the result is 0.
    return client() ? int(std::clamp<qint64>(client()->currentDisplay(), -1, mostDisplayRows)) : 0;
}

QString PicturePanelModel::qualityMode() const
{
    return client() ? rawValue(client()->qualityMode()) : QString();
}

QStringList PicturePanelModel::qualityModes()
{
    QStringList modes;
    // Kept in the order of allQualityModes; these raw strings are exactly what chooseQuality
    // accepts.
    for (QualityMode mode : allQualityModes)
        modes << rawValue(mode);
    return modes;
}

QStringList PicturePanelModel::fitModes()
{
    QStringList modes;
    for (KieuVuaKhung::Kind kind : KieuVuaKhung::allCases)
        modes << KieuVuaKhung::rawValue(kind);
    return modes;
}

QString PicturePanelModel::fitTitleKey(const QString& raw)
{
    const std::optional<KieuVuaKhung::Kind> kind = KieuVuaKhung::fromRawValue(raw);
    // An unknown raw value gives an empty key, which chooseFit takes as a refusal.
    return kind ? KieuVuaKhung::titleKey(*kind) : QString();
}

// The index is clamped into 0..lastDisplayIndex to fit the one-byte field, so 20 is sent as 15 and
// -1 as 0; nothing is sent without a client.
void PicturePanelModel::selectDisplay(int index)
{
    // The highlighted row moves when the host describes its displays again.
    if (StreamClient* session = client())
        session->input().send(control::SelectDisplay{quint8(std::clamp(index, 0, lastDisplayIndex))});
}

void PicturePanelModel::chooseQuality(const QString& raw)
{
    const std::optional<QualityMode> mode = qualityModeFromRawValue(raw);
    StreamClient* session = client();
    // An unknown raw value or a missing session changes nothing and shows no notice.
    if (!mode || !session)
        return;
    session->setQualityMode(*mode);
    // The mode's label is looked up under "quality." followed by the raw value.
    notify(format(QStringLiteral("screen.quality.done"), t(QStringLiteral("quality.") + raw)));
}

void PicturePanelModel::chooseFit(const QString& raw)
{
    const QString titleKey = fitTitleKey(raw);
    if (titleKey.isEmpty() || !screen())
        return;
    // The screen stores the fit in the shared preferences, so every window takes it.
    screen()->setKieuVuaKhung(raw);
    notify(t(titleKey));
}

void PicturePanelModel::requestKeyframe()
{
    if (StreamClient* session = client())
        session->input().ask(StreamMessage::requestIDR);
    // The notice shows even when there is no client to ask.
    notify(t(QStringLiteral("screen.refreshing")));
}

void PicturePanelModel::refreshPicture()
{
    StreamClient* session = client();
    if (!session)
        return;
    // refreshVideo's result picks the notice: true shows reconnecting, false shows refreshing.
    const bool redialled = session->refreshVideo();
    notify(t(redialled ? QStringLiteral("screen.reconnecting") : QStringLiteral("screen.refreshing")));
}

} // namespace ryn
