#pragma once

#include <QString>

namespace ryn {

// The version shown to the user: the build's short version text, "1.0" when it names none.
QString appVersion();

} // namespace ryn
