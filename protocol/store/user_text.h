#pragma once

#include "protocol/store/l10n.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace ryn {

// A text a person reads, kept as its key and what fills its placeholders rather than as the words
// of one language, so that whoever shows it draws it again in the language chosen later. Each
// value is such a text too, or a verbatim one: what comes from outside (an address, a name, a
// system's error), shown as it is.
class UserText {
public:
    UserText() = default;
    explicit UserText(QString key);
    UserText(QString key, const QStringList& values);
    UserText(QString key, QList<UserText> values);
    static UserText verbatim(QString text);

    // Neither a key nor a verbatim text: nothing to show.
    bool isEmpty() const { return key_.isEmpty() && verbatim_.isEmpty(); }
    const QString& key() const { return key_; }

    // The text of a key, as a table gives it.
    using Lookup = std::function<QString(const QString& key)>;

    // The text with its keys looked up, its values filled in in order.
    QString in(const Lookup& lookup) const;
    // The text in one language.
    QString in(L10n::Lang lang) const;
    // The text in the language `l10n` shows now.
    QString in(const L10n& l10n) const;

    // Defined where UserText is complete: a defaulted comparison here would ask whether a list of
    // UserText compares before UserText itself is known, which an optimised build refuses.
    bool operator==(const UserText&) const;

private:
    QString key_;
    QString verbatim_;
    QList<UserText> values_;
};

} // namespace ryn
