/*
 * Holds what QML and the window read of a session on the main thread. Each setter assigns through
 * `change` and emits its signal only when the value differs. The link note is rebuilt from the
 * state, the two path flags and the quality mode whenever any of them moves, and it is non-empty
 * only while connected. Leaving `connected` empties the figures and the held note and restarts the
 * statistics line. `message`, `stats` and `heldNote` are rendered in the current language when
 * read, so a language change only needs to re-emit their signals.
 */
#include "viewer/client/client_state.h"

#include "base/media_time.h"
#include "protocol/store/l10n.h"
#include "viewer/client/client_preferences.h"
#include "viewer/client/host_state_text.h"

namespace ryn {

namespace {

// Assigns and tells whether the value changed.
template <typename T>
bool change(T& field, const T& value)
{
    // `std::exchange` returns the old value, which is compared to the new one. For example, a
    // field at 30 given 60 becomes 60 and returns true; given 30 again, it returns false.
    return std::exchange(field, value) != value;
}

} // namespace

ClientState::ClientState(L10n& l10n, QualityMode qualityMode, BoDemJitter::CheDo cheDoMuot)
    : l10n_(l10n), qualityMode_(qualityMode), cheDoMuot_(cheDoMuot), statsLine_(mediaTime())
{
    refreshLinkNote();
    // The link note is stored already rendered, so it is rebuilt. The other texts are rendered on
    // read and need only their signals.
    QObject::connect(&l10n_, &L10n::langChanged, this, [this] {
        refreshLinkNote();
        emit messageChanged();
        emit statsChanged();
        emit heldNoteChanged();
    });
}

QString ClientState::message() const
{
    return message_.in(l10n_);
}

QVariantList ClientState::statsFigures() const
{
    QVariantList figures;
    for (const UserText& figure : stats_)
        figures << QVariantMap{{QStringLiteral("key"), figure.key().section(u'.', -1)}, {QStringLiteral("text"), figure.in(l10n_)}};
    return figures;
}

QString ClientState::stats() const
{
    QStringList figures;
    for (const UserText& figure : stats_)
        figures << figure.in(l10n_);
    return figures.join(QStringLiteral(" · "));
}

QString ClientState::heldNote() const
{
    return heldNote_.in(l10n_);
}

void ClientState::setOnWakeInfo(std::function<void(const QString&, const QString&, qint64)> callback)
{
    onWakeInfo_ = std::move(callback);
}

void ClientState::setOnKicked(std::function<void()> callback)
{
    onKicked_ = std::move(callback);
}

void ClientState::setState(State state)
{
    const State before = std::exchange(state_, state);
    if (before == state)
        return;
    // Only leaving `connected` clears the figures. Moves such as `connecting` to `failed` keep
    // whatever the line held.
    if (before == State::connected)
        forgetStats();
    refreshLinkNote();
    emit stateChanged();
}

void ClientState::forgetStats()
{
    statsLine_.restart(mediaTime());
    // Comparing against an empty list emits only when there were figures to clear.
    if (change(stats_, QList<UserText>()))
        emit statsChanged();
    if (change(heldNote_, UserText()))
        emit heldNoteChanged();
}

void ClientState::setMessage(const UserText& message)
{
    if (change(message_, message))
        emit messageChanged();
}

void ClientState::showFailure(const UserText& text)
{
    setState(State::failed);
    setMessage(text);
}

void ClientState::refreshLinkNote()
{
    // Beside a failure or on the way to the host, a path and a quality would tell of a link that
    // is not there.
    using Path = ClientPreferences::LinkPath;
    // Without the server the path is direct whatever `noDirectPath_` says. Through the server, the
    // flag picks the note that tells no direct path was found.
    const Path path = !viaServer_ ? Path::direct : noDirectPath_ ? Path::viaServerNoDirectPath : Path::viaServer;
    const QString note =
        state_ == State::connected ? ClientPreferences::linkNote(l10n_, qualityMode_, path) : QString();
    if (change(linkNote_, note))
        emit linkNoteChanged();
}

void ClientState::setViaServer(bool viaServer)
{
    // There is no signal of its own here; only the link note may change.
    viaServer_ = viaServer;
    refreshLinkNote();
}

void ClientState::setNoDirectPath(bool none)
{
    noDirectPath_ = none;
    refreshLinkNote();
}

void ClientState::showQualityMode(QualityMode mode)
{
    if (change(qualityMode_, mode))
        emit qualityModeChanged();
    refreshLinkNote();
}

void ClientState::showCheDoMuot(BoDemJitter::CheDo cheDo)
{
    if (change(cheDoMuot_, cheDo))
        emit cheDoMuotChanged();
}

void ClientState::setNeedsPasscode(bool needed)
{
    if (change(needsPasscode_, needed))
        emit needsPasscodeChanged();
}

void ClientState::setGivenUp(bool givenUp)
{
    if (change(givenUp_, givenUp))
        emit givenUpChanged();
}

void ClientState::applyHostState(const RelayDialer::HostState& report)
{
    if (change(wakeAt_, report.wakeAt))
        emit wakeAtChanged();
    if (change(hostState_, report))
        emit hostStateChanged();
    // The message is replaced on every report, even when neither the wake time nor the host state
    // changed.
    setMessage(HostStateText::of(report));
}

void ClientState::showEnded()
{
    if (change(wakeAt_, std::optional<QDateTime>()))
        emit wakeAtChanged();
    // The figures and the held note are cleared by `setState` when the state leaves `connected`,
    // not here.
    setState(State::idle);
    if (change(lastFrameAt_, 0.0))
        emit lastFrameAtChanged();
}

void ClientState::markConnected()
{
    // A hello arrives on every path, so only the first one after connecting clears the message.
    // Later hellos leave any message set since then.
    if (state_ == State::connected)
        return;
    setState(State::connected);
    setMessage({});
}

void ClientState::applyHello(const HostDescription& hello)
{
    if (change(remoteSize_, QSizeF(double(hello.width), double(hello.height))))
        emit remoteSizeChanged();
    if (change(displayCount_, hello.displays))
        emit displayCountChanged();
    if (change(currentDisplay_, hello.current))
        emit currentDisplayChanged();
    if (change(focusedApp_, hello.app))
        emit focusedAppChanged();
    // The held note carries the hello's width and height as its two arguments.
    const UserText held = hello.heldByLink ? UserText(QStringLiteral("screen.heldByLink"),
                                                      {QString::number(hello.width), QString::number(hello.height)})
                                           : UserText();
    if (change(heldNote_, held))
        emit heldNoteChanged();
    // Wake information goes out only from a description with a hardware address, and only once the
    // window installed the callback.
    if (!hello.mac.isEmpty() && onWakeInfo_)
        onWakeInfo_(hello.mac, hello.lan, hello.wakeEvery);
}

void ClientState::setRemoteFps(qint64 fps)
{
    if (change(remoteFps_, fps))
        emit remoteFpsChanged();
}

void ClientState::setRtt(double rttMs)
{
    if (change(rttMs_, rttMs))
        emit rttMsChanged();
}

void ClientState::setJitter(double jitterMs)
{
    if (change(jitterMs_, jitterMs))
        emit jitterMsChanged();
}

void ClientState::setCursorKind(CursorKind::Kind kind)
{
    if (change(cursorKind_, kind))
        emit cursorKindChanged();
}

void ClientState::setApps(const AppRoster::Roster& roster)
{
    // Both lists are replaced and `appsChanged` fires on every roster, even an identical one.
    apps_ = roster.running;
    installedApps_ = roster.installed;
    emit appsChanged();
}

void ClientState::showAuthFailed()
{
    // `needsPasscode` is raised before the state turns `failed`, so a listener to `stateChanged`
    // already sees it.
    setNeedsPasscode(true);
    showFailure(UserText(QStringLiteral("screen.status.wrongCode")));
}

void ClientState::showKicked(const UserText& text, bool byOwner)
{
    showFailure(text);
    // A refusal or a takeover by another viewer shows the failure without calling `onKicked`.
    if (byOwner && onKicked_)
        onKicked_();
}

void ClientState::frameShown()
{
    // This timestamp changes with every picture, so its signal fires without a comparison.
    lastFrameAt_ = mediaTime();
    emit lastFrameAtChanged();
    // A default `QSize` is empty, so until a decoded size is shown the host's screen size stands
    // in.
    const QSizeF shownSize = pictureSize_.isEmpty() ? remoteSize_ : QSizeF(pictureSize_);
    // `refresh` yields figures only when the line is due. `stats_` is replaced only when they
    // differ from what is shown.
    if (const auto figures = statsLine_.refresh(mediaTime(), shownSize, rttMs_); figures && *figures != stats_) {
        stats_ = *figures;
        emit statsChanged();
    }
}

} // namespace ryn
