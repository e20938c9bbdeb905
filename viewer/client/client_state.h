#pragma once

#include "pairing/relay_dialer.h"
#include "protocol/session/app_list.h"
#include "protocol/session/cursor_kind.h"
#include "protocol/session/host_description.h"
#include "protocol/store/user_text.h"
#include "viewer/client/bo_dem_jitter.h"
#include "viewer/client/quality_mode.h"
#include "viewer/client/stats_line.h"

#include <QDateTime>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

namespace ryn {

class L10n;

// What QML and the window read of a session with one host, main thread only: the connection's
// state and text, the host's screen, the link's figures, the running applications. Each change
// notifies only when the value changed.
class ClientState : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString linkNote READ linkNote NOTIFY linkNoteChanged)
    Q_PROPERTY(bool needsPasscode READ needsPasscode NOTIFY needsPasscodeChanged)
    Q_PROPERTY(bool givenUp READ givenUp NOTIFY givenUpChanged)
    Q_PROPERTY(QDateTime wakeAt READ wakeAt NOTIFY wakeAtChanged)
    Q_PROPERTY(QSizeF remoteSize READ remoteSize NOTIFY remoteSizeChanged)
    Q_PROPERTY(qint64 displayCount READ displayCount NOTIFY displayCountChanged)
    Q_PROPERTY(qint64 currentDisplay READ currentDisplay NOTIFY currentDisplayChanged)
    Q_PROPERTY(QString focusedApp READ focusedApp NOTIFY focusedAppChanged)
    Q_PROPERTY(QString stats READ stats NOTIFY statsChanged)
    Q_PROPERTY(QVariantList statsFigures READ statsFigures NOTIFY statsChanged)
    Q_PROPERTY(QString heldNote READ heldNote NOTIFY heldNoteChanged)
    Q_PROPERTY(double rttMs READ rttMs NOTIFY rttMsChanged)
    Q_PROPERTY(double jitterMs READ jitterMs NOTIFY jitterMsChanged)
    Q_PROPERTY(qint64 remoteFps READ remoteFps NOTIFY remoteFpsChanged)
    Q_PROPERTY(double lastFrameAt READ lastFrameAt NOTIFY lastFrameAtChanged)

public:
    enum class State { idle, connecting, connected, failed };
    Q_ENUM(State)

    ClientState(L10n& l10n, QualityMode qualityMode, BoDemJitter::CheDo cheDoMuot);

    State state() const { return state_; }
    // The text of the connection's state, in the language shown now.
    QString message() const;
    // The path and the quality of the live session; empty while there is none.
    const QString& linkNote() const { return linkNote_; }
    // The session's path goes through the pairing server, as `linkNote` tells it.
    bool viaServer() const { return viaServer_; }
    bool needsPasscode() const { return needsPasscode_; }
    // Nothing dials the host again until the person does: the host refused the dial or ended the
    // session, or the call cannot succeed.
    bool givenUp() const { return givenUp_; }
    QDateTime wakeAt() const { return wakeAt_.value_or(QDateTime()); }
    const RelayDialer::HostState& hostState() const { return hostState_; }
    QualityMode qualityMode() const { return qualityMode_; }
    BoDemJitter::CheDo cheDoMuot() const { return cheDoMuot_; }
    QSizeF remoteSize() const { return remoteSize_; }
    qint64 displayCount() const { return displayCount_; }
    qint64 currentDisplay() const { return currentDisplay_; }
    const QString& focusedApp() const { return focusedApp_; }
    // The session's figures, each in the language shown now, and all of them as one line.
    // Each figure by its name ("size", "fps", "rate", "latency") and its text, so that the bar
    // ranks them by name whatever their order.
    QVariantList statsFigures() const;
    QString stats() const;
    // "held to 1280×720 by the link" while the host says the link holds the picture narrower than
    // the quality chosen, in the language shown now; empty otherwise.
    QString heldNote() const;
    double rttMs() const { return rttMs_; }
    double jitterMs() const { return jitterMs_; }
    qint64 remoteFps() const { return remoteFps_; }
    // Media time at which the last picture was handed to the display layer; 0 before the first
    // and after the session ended.
    double lastFrameAt() const { return lastFrameAt_; }
    CursorKind::Kind cursorKind() const { return cursorKind_; }
    const std::vector<AppRoster::Entry>& apps() const { return apps_; }
    const std::vector<AppRoster::Entry>& installedApps() const { return installedApps_; }

    // The window's callbacks; set once after creation. `onWakeInfo` hears the host's hardware
    // address, its local address and its wake interval from a description that has them;
    // `onKicked` runs after the person at the host ended the session, which the window tells as it
    // closes; a session refused or taken by another viewer stays on the window with why.
    void setOnWakeInfo(std::function<void(const QString& mac, const QString& lan, qint64 wakeEvery)> callback);
    void setOnKicked(std::function<void()> callback);

    // The changes the client's parts make.
    void setState(State state);
    void setMessage(const UserText& message);
    void showFailure(const UserText& text);
    void setViaServer(bool viaServer);
    // The call found no direct path to the host (its punch gave up, or none could be tried): a
    // session through the server stays there, and its note says so.
    void setNoDirectPath(bool none);
    void showQualityMode(QualityMode mode);
    void showCheDoMuot(BoDemJitter::CheDo cheDo);
    void setNeedsPasscode(bool needed);
    void setGivenUp(bool givenUp);
    void applyHostState(const RelayDialer::HostState& report);
    // The user ended the session: no wake time, no last picture.
    void showEnded();
    void markConnected();
    void applyHello(const HostDescription& hello);
    void setRemoteFps(qint64 fps);
    void setRtt(double rttMs);
    void setJitter(double jitterMs);
    void setCursorKind(CursorKind::Kind kind);
    void setApps(const AppRoster::Roster& roster);
    void showAuthFailed();
    // The host ended the session; `byOwner`: the person at it did.
    void showKicked(const UserText& text, bool byOwner);
    // A picture was shown: the statistics line may be due.
    void frameShown();
    // The size of the pictures as they are decoded now, which is what the host sends: the
    // statistics line tells it rather than the host's screen size.
    void showPictureSize(QSize size) { pictureSize_ = size; }
    // Counted where the host's bytes and pictures arrive, any thread.
    StatsLine& statsLine() { return statsLine_; }

signals:
    void stateChanged();
    void messageChanged();
    void linkNoteChanged();
    void needsPasscodeChanged();
    void givenUpChanged();
    void wakeAtChanged();
    void remoteSizeChanged();
    void displayCountChanged();
    void currentDisplayChanged();
    void focusedAppChanged();
    void statsChanged();
    void heldNoteChanged();
    void rttMsChanged();
    void jitterMsChanged();
    void remoteFpsChanged();
    void lastFrameAtChanged();
    void cursorKindChanged();
    void appsChanged();
    void hostStateChanged();
    void qualityModeChanged();
    void cheDoMuotChanged();

private:
    void refreshLinkNote();
    // The figures of a link that is gone would read as those of the link now: the line is
    // emptied and counts afresh.
    void forgetStats();

    L10n& l10n_;
    State state_ = State::idle;
    UserText message_;
    QString linkNote_;
    bool viaServer_ = false;
    bool noDirectPath_ = false;
    bool needsPasscode_ = false;
    bool givenUp_ = false;
    std::optional<QDateTime> wakeAt_;
    RelayDialer::HostState hostState_;
    QualityMode qualityMode_;
    BoDemJitter::CheDo cheDoMuot_;
    QSizeF remoteSize_;
    QSize pictureSize_;
    qint64 displayCount_ = 1;
    qint64 currentDisplay_ = 0;
    QString focusedApp_;
    QList<UserText> stats_;
    UserText heldNote_;
    double rttMs_ = 0;
    double jitterMs_ = 0;
    qint64 remoteFps_ = 30;
    double lastFrameAt_ = 0;
    CursorKind::Kind cursorKind_ = CursorKind::arrow;
    std::vector<AppRoster::Entry> apps_;
    std::vector<AppRoster::Entry> installedApps_;
    std::function<void(const QString&, const QString&, qint64)> onWakeInfo_;
    std::function<void()> onKicked_;
    StatsLine statsLine_;
};

// The step shown once a path to the host is up, before the host greets.
inline UserText linkUpText()
{
    return UserText(QStringLiteral("screen.status.linkUp"));
}

// How a part of the client changes its state from the part's own queue: the change runs on the
// main thread after what was handed there before, and is dropped once the user dialled anew or
// disconnected, so that no late text of an ended attempt overwrites the new state.
class StatePublisher {
public:
    virtual ~StatePublisher() = default;
    virtual void publish(std::function<void(ClientState&)> change) = 0;
};

} // namespace ryn
