/*
 * Runs xclip processes on one display and watches CLIPBOARD ownership through the test's own
 * connection. copy stops any earlier copier, notes the owner, and counts only a new, non-zero
 * owner as xclip's; the window it records lets stop tell whether the killed copier still held the
 * selection.
 */
#include "platform/x11/xclip.h"

#include <QTest>

#include <X11/Xlib.h>

namespace ryn {

namespace {

constexpr int waitMs = 10000;

} // namespace

XWindow Xclip::owner()
{
    return XGetSelectionOwner(display_.raw(), display_.atom("CLIPBOARD"));
}

QStringList Xclip::displayArguments() const
{
    return {QStringLiteral("-display"), QString::fromLocal8Bit(displayName_), QStringLiteral("-selection"),
            QStringLiteral("clipboard")};
}

bool Xclip::copy(const QByteArray& bytes, const QString& type)
{
    if (!stop())
        return false;
    const XWindow before = owner();
    copier_.start(QStringLiteral("xclip"), displayArguments() + QStringList{"-quiet", "-t", type, "-i"});
    if (!copier_.waitForStarted(waitMs))
        return false;
    copier_.write(bytes);
    copier_.closeWriteChannel();
    // Comparing with `before` keeps an owner left over from an earlier copy from counting as this
    // one.
    if (!QTest::qWaitFor([&] { return owner() != XWindow(None) && owner() != before; }, waitMs))
        return false;
    copierWindow_ = owner();
    return true;
}

bool Xclip::stop()
{
    if (copier_.state() == QProcess::NotRunning)
        return true;
    const bool owning = owner() == copierWindow_;
    copier_.kill();
    copier_.waitForFinished(waitMs);
    // When some other client already took the clipboard, nothing is waited for.
    return !owning || QTest::qWaitFor([&] { return owner() != copierWindow_; }, waitMs);
}

QByteArray Xclip::paste()
{
    TiedProcess paster;
    paster.start(QStringLiteral("xclip"), displayArguments() + QStringList{"-t", "UTF8_STRING", "-o"});
    if (!paster.waitForFinished(waitMs))
        return "(no answer)";
    return paster.readAllStandardOutput();
}

} // namespace ryn
