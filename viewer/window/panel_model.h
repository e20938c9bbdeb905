#pragma once

#include "viewer/window/remote_screen_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ryn {

class StreamClient;

// What a toolbar panel or the on-screen keyboard of a remote-screen window acts through: the
// window's model, its client, its texts and its notice line. Set once, by the view that makes the
// part. Main thread.
class PanelModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(RemoteScreenModel* screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(int language READ language NOTIFY languageChanged)

public:
    using QObject::QObject;

    RemoteScreenModel* screen() const { return screen_; }
    void setScreen(RemoteScreenModel* screen);
    int language() const;

    Q_INVOKABLE QString t(const QString& key) const;
    Q_INVOKABLE QString format(const QString& key, const QString& argument) const;

signals:
    void screenChanged();
    void languageChanged();

protected:
    // Runs once the model is known; a part connects to what it watches here.
    virtual void attach(RemoteScreenModel&) {}
    StreamClient* client() const;
    // Shows the text on the window's notice line.
    void notify(const QString& text) const;

private:
    QPointer<RemoteScreenModel> screen_;
};

} // namespace ryn
