#pragma once

#include "protocol/store/remote_device.h"
#include "viewer/window/loai_bang.h"
#include "viewer/window/remote_screen_context.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace ryn {

class StreamClient;

// The interface state of one remote-screen window and what its bar, notices and overlays do: the
// notice line, the bar shown or hidden, the on-screen keyboard's flag, the open toolbar panel, the
// shared fit and statistics choices, the connection's status box, the wake offer, file sending
// and disconnecting. Main thread.
class RemoteScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("each remote-screen window makes its own")
    Q_PROPERTY(QObject* client READ clientObject CONSTANT)
    Q_PROPERTY(QString deviceName READ deviceName CONSTANT)
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateNameChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool hienThanh READ hienThanh WRITE setHienThanh NOTIFY hienThanhChanged)
    Q_PROPERTY(bool hienBanPhim READ hienBanPhim WRITE setHienBanPhim NOTIFY hienBanPhimChanged)
    Q_PROPERTY(QString kieuVuaKhung READ kieuVuaKhung WRITE setKieuVuaKhung NOTIFY kieuVuaKhungChanged)
    Q_PROPERTY(bool moThongTin READ moThongTin WRITE setMoThongTin NOTIFY moThongTinChanged)
    Q_PROPERTY(bool conTroMayKia READ conTroMayKia WRITE setConTroMayKia NOTIFY conTroMayKiaChanged)
    Q_PROPERTY(QString bangDangMo READ bangDangMoKey NOTIFY bangDangMoChanged)
    Q_PROPERTY(QVariantList shortcutGroups READ shortcutGroups NOTIFY shortcutGroupsChanged)
    Q_PROPERTY(bool statusBoxShown READ statusBoxShown NOTIFY statusBoxShownChanged)
    Q_PROPERTY(bool canWake READ canWake NOTIFY canWakeChanged)
    Q_PROPERTY(int language READ language NOTIFY languageChanged)

public:
    // Longer names are cut: the title and the statistics label show one line.
    static constexpr qsizetype longestName = 200;

    RemoteScreenModel(std::shared_ptr<StreamClient> client, RemoteDevice device, RemoteScreenContext& context,
                      QObject* parent = nullptr);
    ~RemoteScreenModel() override;

    StreamClient& client() const { return *client_; }
    RemoteScreenContext& context() const { return context_; }
    QObject* clientObject() const;
    const RemoteDevice& device() const { return device_; }
    QString deviceName() const { return deviceName_; }
    QString windowTitle() const;
    QString stateName() const;
    QString notice() const { return notice_; }
    bool hienThanh() const { return hienThanh_; }
    void setHienThanh(bool shown);
    bool hienBanPhim() const { return hienBanPhim_; }
    void setHienBanPhim(bool shown);
    QString kieuVuaKhung() const;
    void setKieuVuaKhung(const QString& raw);
    bool moThongTin() const;
    void setMoThongTin(bool expanded);
    bool conTroMayKia() const { return conTroMayKia_; }
    void setConTroMayKia(bool shown);
    std::optional<LoaiBang> bangDangMo() const { return bangDangMo_; }
    QString bangDangMoKey() const { return bangDangMo_ ? bangDangMo_->key() : QString(); }
    QVariantList shortcutGroups() const;
    bool statusBoxShown() const { return statusBoxShown_; }
    bool canWake() const { return canWake_; }
    int language() const;

    // The window's own actions: disconnecting (the window's controller ends the session and closes
    // the window) and the window that the file question belongs to.
    void setOnDisconnect(std::function<void()> disconnect) { onDisconnect_ = std::move(disconnect); }
    void setDialogParent(QWindow* window) { dialogParent_ = window; }

    Q_INVOKABLE QString t(const QString& key) const;
    // The notice line shows the text until its time is up or another text replaces it.
    Q_INVOKABLE void showNotice(const QString& text);
    // What the on-screen keyboard sent.
    Q_INVOKABLE void showSent(const QString& text);
    // `open`: whether the kind was the open panel when the bar was drawn.
    Q_INVOKABLE void togglePanel(const QString& kindKey, bool open);
    Q_INVOKABLE void closePanel();
    // The pointer entered the applications button: the host's list is asked for at once.
    Q_INVOKABLE void requestApps();
    Q_INVOKABLE void disconnect();
    // Asks for a file and sends it to the host, telling how it went in notices.
    Q_INVOKABLE void sendFile();
    // Sends the wake packets for the machine over the local network.
    Q_INVOKABLE void wake();

signals:
    void stateNameChanged();
    void noticeChanged();
    void hienThanhChanged();
    void hienBanPhimChanged();
    void kieuVuaKhungChanged();
    void moThongTinChanged();
    void conTroMayKiaChanged();
    void bangDangMoChanged();
    void shortcutGroupsChanged();
    void statusBoxShownChanged();
    void canWakeChanged();
    void languageChanged();

private:
    void setBangDangMo(std::optional<LoaiBang> kind);
    void updateStatusBox();
    void updateCanWake();
    void sendChosenFile(const QString& path);

    std::shared_ptr<StreamClient> client_;
    const RemoteDevice device_;
    const QString deviceName_;
    RemoteScreenContext& context_;
    std::function<void()> onDisconnect_;
    QPointer<QWindow> dialogParent_;

    QString notice_;
    bool hienThanh_ = true;
    bool hienBanPhim_ = false;
    bool conTroMayKia_ = false;
    std::optional<LoaiBang> bangDangMo_;
    bool statusBoxShown_ = false;
    bool canWake_ = false;
    // Fires when the picture has stood still long enough for the status box.
    QTimer statusTimer_;
};

} // namespace ryn
