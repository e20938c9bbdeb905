#pragma once

#include "host/server/send_path.h"

#include <QStringList>

namespace ryn {

// What a test or a benchmark stands in for, given when the server is made: the wrong codes on the
// guard's record as it starts, each entry one wrong code named by its peer, which the program would
// gather only over minutes of guessing; and what a benchmark hears of each video frame as it leaves
// (`SendPath::SentHandler`), which the program measures nowhere.
struct StreamServerSeam {
    QStringList wrongCodesOnRecord {};
    SendPath::SentHandler videoSent {};
};

} // namespace ryn
