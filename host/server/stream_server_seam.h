#pragma once

#include <QStringList>

namespace ryn {

// What a test stands in for at the door, given when the server is made: the wrong codes on the
// guard's record as it starts, each entry one wrong code named by its peer, which the program would
// gather only over minutes of guessing.
struct StreamServerSeam {
    QStringList wrongCodesOnRecord;
};

} // namespace ryn
