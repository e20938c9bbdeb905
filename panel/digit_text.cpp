#include "panel/digit_text.h"

#include "protocol/session/stream_security.h"

namespace ryn {

namespace {

constexpr int groupSize = 3;

} // namespace

DigitText::DigitText(int mostDigits, QObject* parent) : QObject(parent), mostDigits_(mostDigits) {}

void DigitText::setMostDigits(int mostDigits)
{
    if (mostDigits == mostDigits_)
        return;
    mostDigits_ = mostDigits;
    emit mostDigitsChanged();
    setText(text_);
}

void DigitText::setText(const QString& typed)
{
    const QString grouped = StreamSecurity::groupDigits(typed, groupSize, mostDigits_);
    // Also when the grouped text is the one held already: the field shows what was typed and
    // must be told to show the grouped text again.
    if (grouped == text_ && grouped == typed)
        return;
    text_ = grouped;
    emit textChanged();
}

QString DigitText::digits() const
{
    return StreamSecurity::digitsOnly(text_);
}

} // namespace ryn
