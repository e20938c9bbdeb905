#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <memory>

namespace ryn {

class XDisplay;

// Whether Ryn shows as a regular application or as an accessory one, living in its tray icon.
// Other desktops give a regular application a dock icon; X11 has no dock, so here the one
// difference is that the windows that follow the policy (the panel) stay out of the task bar and
// the pager while the application is an accessory. The remote-screen windows switch it through
// their hooks, the "show in dock" setting at launch and on change. Main thread.
class ActivationPolicy : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool regular READ isRegular NOTIFY policyChanged)

public:
    enum class Policy { regular, accessory };
    Q_ENUM(Policy)

    explicit ActivationPolicy(QObject* parent = nullptr);
    ~ActivationPolicy() override;

    // No dock icon here, whatever the policy.
    static constexpr bool dockIconSupported() { return false; }

    // An accessory until told otherwise.
    Policy policy() const { return policy_; }
    bool isRegular() const { return policy_ == Policy::regular; }
    // Observers hear only of a change; the followed windows take the new policy at once.
    void setPolicy(Policy policy);

    // The window's presence in the task bar and the pager follows the policy from now on, also
    // each time it is shown again.
    void follow(QWindow& window);
    // Brings Ryn's window that was active last to the front, when it is still shown.
    void activate();

signals:
    void policyChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(QWindow& window);

    Policy policy_ = Policy::accessory;
    QList<QPointer<QWindow>> followed_;
    QPointer<QWindow> lastActive_;
    std::unique_ptr<XDisplay> display_; // opened on first use; none without an X display
    bool displayTried_ = false;
};

} // namespace ryn
