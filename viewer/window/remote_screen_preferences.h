#pragma once

#include "viewer/window/kieu_vua_khung.h"

#include <QObject>

namespace ryn {

class UserDefaults;

// The choices every remote-screen window shares, kept in the user defaults: the picture's fit
// ("ryndo.remote.fit", fitting the frame when absent or unknown) and whether the statistics label
// is expanded ("ryndo.remote.info", true when absent). A change in one window shows in all and in
// the next. Main thread.
class RemoteScreenPreferences : public QObject {
    Q_OBJECT

public:
    explicit RemoteScreenPreferences(UserDefaults& defaults, QObject* parent = nullptr);

    KieuVuaKhung::Kind kieuVuaKhung() const;
    void setKieuVuaKhung(KieuVuaKhung::Kind kind);
    bool moThongTin() const;
    void setMoThongTin(bool expanded);

signals:
    void kieuVuaKhungChanged();
    void moThongTinChanged();

private:
    UserDefaults& defaults_;
};

} // namespace ryn
