#pragma once

#include "app/toasts.h"

namespace ryn {

// The notices as lines of the program log, where no toast window is shown.
class LoggedToasts final : public Toasts {
public:
    void showArrival(const QString& peer, bool viaRelay) override;
    void showTakeOver(const QString& peer, bool viaRelay) override;
    void showArrivalPath(bool viaRelay) override;
    void showGuessing(int count) override;
    void showKicked(const QString& deviceName) override;
};

} // namespace ryn
