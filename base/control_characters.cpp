/*
 * Matches Unicode category Cc, which covers C0 controls, DEL and C1 controls.
 */
#include "base/control_characters.h"

#include <algorithm>

namespace ryn {

bool hasControlCharacter(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace ryn
