#pragma once

#include "app/toasts.h"
#include "panel/toast_presenter.h"

namespace ryn {

// The notices as the panel's toast windows. Made and used on the main thread, though the calls may
// come from any thread.
class PanelToasts final : public Toasts {
public:
    explicit PanelToasts(ToastOptions options = {}) : presenter_(std::move(options)) {}

    void showArrival(const QString& peer, bool viaRelay) override { presenter_.showArrival(peer, viaRelay); }
    void showTakeOver(const QString& peer, bool viaRelay) override { presenter_.showTakeOver(peer, viaRelay); }
    void showArrivalPath(bool viaRelay) override { presenter_.showArrivalPath(viaRelay); }
    void showGuessing(int count) override { presenter_.showGuessing(count); }
    void showKicked(const QString& deviceName) override { presenter_.showKicked(deviceName); }

    ToastPresenter& presenter() { return presenter_; }

private:
    ToastPresenter presenter_;
};

} // namespace ryn
