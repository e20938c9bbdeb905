#pragma once

#include "platform/process/tied_process.h"
#include "platform/x11/x_display.h"

#include <QByteArray>
#include <QString>

namespace ryn {

// Another application on one X display's clipboard, for tests: xclip, which copies by taking the
// CLIPBOARD selection and serving it until it is stopped, and pastes by asking its owner. Every
// wait is bounded.
class Xclip {
public:
    // `display` is a connection of the test's own to the same display, to watch the owner.
    Xclip(XDisplay& display, QByteArray displayName) : display_(display), displayName_(std::move(displayName)) {}
    ~Xclip() { stop(); }

    Xclip(const Xclip&) = delete;
    Xclip& operator=(const Xclip&) = delete;

    // Copies the bytes as that type; true once xclip owns the clipboard.
    bool copy(const QByteArray& bytes, const QString& type = QStringLiteral("UTF8_STRING"));
    bool copy(const QString& text) { return copy(text.toUtf8()); }
    // Ends the copying xclip; true once the X server has seen it go (or when none ran).
    bool stop();
    // The clipboard's UTF-8 text as another application pastes it; "(no answer)" when none came.
    QByteArray paste();

    // The window holding the clipboard now; 0 when nobody does.
    XWindow owner();

private:
    QStringList displayArguments() const;

    XDisplay& display_;
    const QByteArray displayName_;
    TiedProcess copier_;
    XWindow copierWindow_ = 0;
};

} // namespace ryn
