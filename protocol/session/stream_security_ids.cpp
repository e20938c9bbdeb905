// The machine-ID and passcode rules of StreamSecurity.
#include "protocol/session/stream_security.h"

#include "base/digits.h"

#include <algorithm>
#include <array>

namespace ryn {

namespace {

constexpr qsizetype idDigits = 9;
constexpr qsizetype passcodeDigits = 6;

// Compared after digit extraction, so "123 123" matches 123123.
constexpr std::array<QStringView, 22> weakPasscodes = {
    u"000000", u"111111", u"222222", u"333333", u"444444", u"555555", u"666666", u"777777",
    u"888888", u"999999", u"123456", u"654321", u"012345", u"543210", u"123123", u"121212",
    u"112233", u"159753", u"147258", u"111222", u"222111", u"696969",
};

// Every step rises by exactly one, or every step falls by exactly one; 9 and 0 do not wrap.
bool isRun(QStringView digits)
{
    // Checks every adjacent pair for one step. 345678 passes with +1, and 789012 fails at 9 to 0
    // because 0 is not 10.
    const auto stepsBy = [digits](int step) {
        for (qsizetype i = 1; i < digits.size(); ++i) {
            if (digits[i].digitValue() != digits[i - 1].digitValue() + step)
                return false;
        }
        return true;
    };
    return stepsBy(1) || stepsBy(-1);
}

} // namespace

// Positions count from the right, and even positions are doubled because the check digit will take
// position 0 once appended. For 12345678: 7+7+3+5+8+3+4+1 = 38, so the result is (10 - 8) % 10 =
// 2.
int StreamSecurity::luhnCheckDigit(QStringView digits)
{
    int sum = 0;
    for (qsizetype position = 0; position < digits.size(); ++position) {
        // A character without a numeric value adds nothing but still takes its position.
        const int d = std::max(digits[digits.size() - 1 - position].digitValue(), 0);
        if (position % 2 == 0)
            sum += d >= 5 ? 2 * d - 9 : 2 * d;
        else
            sum += d;
    }
    // The outer % 10 turns a sum ending in 0 into check digit 0 instead of 10.
    return (10 - sum % 10) % 10;
}

bool StreamSecurity::isValidDeviceID(QStringView text)
{
    const QString digits = digitsOf(text);
    return digits.size() == idDigits
        && QString::number(luhnCheckDigit(QStringView(digits).first(idDigits - 1))) == digits.back();
}

bool StreamSecurity::isExactDeviceID(QStringView text)
{
    // digitsOf(text) == text holds only when nothing was stripped, so blanks or dashes make this
    // false even for a valid ID.
    return text.size() == idDigits && digitsOf(text) == text && isValidDeviceID(text);
}

int StreamSecurity::tagForID(QStringView text)
{
    const QString digits = digitsOf(text);
    if (digits.size() != idDigits)
        return 0;
    bool ok = false;
    // Digits 6 to 8: 123450782 gives "078", read as 78.
    const int tag = QStringView(digits).sliced(5, 3).toInt(&ok);
    return ok ? tag : 0;
}

bool StreamSecurity::isWeakPasscode(QStringView text)
{
    const QString digits = digitsOf(text);
    if (digits.size() != passcodeDigits)
        return true;
    if (std::find(weakPasscodes.begin(), weakPasscodes.end(), QStringView(digits)) != weakPasscodes.end())
        return true;
    // A character without a numeric value makes the code weak, so isRun only sees real values.
    const bool allHaveValues = std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.digitValue() >= 0; });
    return !allHaveValues || isRun(digits);
}

QString StreamSecurity::groupDigits(QStringView text, int groupSize, int mostDigits)
{
    // A negative limit clamps to 0 and gives an empty result.
    return inGroups(digitsOf(text).left(std::max(mostDigits, 0)), groupSize);
}

QString StreamSecurity::digitsOnly(QStringView text)
{
    return digitsOf(text);
}

} // namespace ryn
