#pragma once

#include "protocol/session/app_list.h"
#include "viewer/window/app_list_model.h"
#include "viewer/window/panel_model.h"

#include <QQmlParserStatus>

#include <optional>

namespace ryn {

// The applications panel: the host's running applications and, on the second tab, the first 60
// installed ones, with the commands that narrow the stream to one application, bring one to the
// front, quit or launch one, or show the whole screen again. Each command is one appCommand
// message {"cmd", "id"} and a notice. Main thread.
class AppsPanelModel : public PanelModel, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppListModel* running READ running CONSTANT)
    Q_PROPERTY(AppListModel* installed READ installed CONSTANT)
    Q_PROPERTY(int runningCount READ runningCount NOTIFY appsChanged)
    Q_PROPERTY(int installedCount READ installedCount NOTIFY appsChanged)
    Q_PROPERTY(QString focusedApp READ focusedApp NOTIFY appsChanged)

public:
    // The installed list shows this many at most.
    static constexpr qsizetype installedShown = 60;

    // The text key of an entry's state line: shown alone, hidden, in front, in that order; none
    // for an application in none of these states.
    static std::optional<QString> appStateKey(const AppRoster::Entry& entry, const QString& focusedApp);
    // The panel's size figure.
    static int rowCount(qsizetype running, qsizetype installed, bool xemDaCai);

    explicit AppsPanelModel(QObject* parent = nullptr);

    AppListModel* running() { return &running_; }
    AppListModel* installed() { return &installed_; }
    int runningCount() const;
    int installedCount() const;
    QString focusedApp() const;

    // "capture", "focus", "quit" or "launch" for the application, with its notice.
    Q_INVOKABLE void command(const QString& verb, const QString& appId, const QString& name);
    // Streams the whole display again.
    Q_INVOKABLE void showWholeScreen();

    void classBegin() override {}
    // Makes the icons' provider known to the engine that made the panel.
    void componentComplete() override;

signals:
    void appsChanged();

protected:
    void attach(RemoteScreenModel& screen) override;

private:
    void refresh();
    void send(const QString& verb, const QString& appId);

    AppListModel running_;
    AppListModel installed_;
};

} // namespace ryn
