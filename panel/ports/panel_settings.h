#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace ryn {

// The general settings as the settings page shows and changes them: the host panel's level of
// detail, the task-bar presence, the login item, the global hot key and the language. Every
// setter applies at once; observers hear only of a real change, except that the hot key is
// registered again on every write. The application implements it over its settings and its
// text table. Main thread.
class PanelSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application implements the panel's settings")
    Q_PROPERTY(Detail detail READ detail WRITE setDetail NOTIFY detailChanged)
    Q_PROPERTY(bool showInDock READ showInDock WRITE setShowInDock NOTIFY showInDockChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    // The index in hotkeyLabels, or -1 for none.
    Q_PROPERTY(int hotkey READ hotkey WRITE setHotkey NOTIFY hotkeyChanged)
    Q_PROPERTY(QStringList hotkeyLabels READ hotkeyLabels CONSTANT)
    Q_PROPERTY(Language language READ language WRITE setLanguage NOTIFY languageChanged)

public:
    // In the order the pickers offer them.
    enum Detail { Simple, Detailed };
    Q_ENUM(Detail)
    enum Language { Automatic, Vietnamese, English };
    Q_ENUM(Language)

    using QObject::QObject;

    virtual Detail detail() const = 0;
    virtual void setDetail(Detail detail) = 0;
    virtual bool showInDock() const = 0;
    virtual void setShowInDock(bool show) = 0;
    virtual bool launchAtLogin() const = 0;
    virtual void setLaunchAtLogin(bool launch) = 0;
    virtual int hotkey() const = 0;
    virtual void setHotkey(int index) = 0;
    // The combinations on offer, in this desktop's words.
    virtual QStringList hotkeyLabels() const = 0;
    virtual Language language() const = 0;
    virtual void setLanguage(Language language) = 0;

signals:
    void detailChanged();
    void showInDockChanged();
    void launchAtLoginChanged();
    void hotkeyChanged();
    void languageChanged();
};

} // namespace ryn
