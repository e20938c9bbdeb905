/*
 * Decides from the viewer's loss when parity packets switch on or off.
 */
#include "host/server/adaptation/parity_switch.h"

namespace ryn {

std::optional<ParitySwitch::Change> ParitySwitch::setParityFEC(bool fec, std::optional<double> loss, bool dangDungChanLe)
{
    if (!fec)
        return dangDungChanLe ? std::optional(Change {false, {}}) : std::nullopt;
    const double lost = loss.value_or(0.0);
    // The threshold depends on the current state, so at 0.4 % loss, off stays off and on stays on.
    const bool want = lost >= (dangDungChanLe ? offBelowLoss : onFromLoss);
    if (want == dangDungChanLe)
        return std::nullopt;
    return Change {want, QString::asprintf("gói chẵn-lẻ: %s (mất %.2f%%)", want ? "BẬT" : "tắt", lost * 100)};
}

} // namespace ryn
