#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace ryn {

// Where the pairing link last saw each recent caller (the address its call came from, then its
// punched address), so that the person at this machine reads a viewer by something they can
// check rather than by the pairing server's name for it. Anyone who knows the ID may call, so only
// the newest callers are kept. Server queue.
class CallerAddresses {
public:
    static constexpr qsizetype kept = 32;

    void remember(const QString& caller, const QString& address);
    std::optional<QString> addressOf(const QString& caller) const;

private:
    QList<QPair<QString, QString>> seen_; // oldest first
};

} // namespace ryn
