#pragma once

#include <optional>

namespace ryn {

// When a screen without a window writes how many pictures it decodes a second: a person at a
// terminal wants a line when the screen starts to show, when it moves markedly faster or slower,
// and when it stops, not one a second. A still screen still brings a picture now and then (the
// key frame a viewer asks for after 3 s without one, a sharper copy of the same picture): such
// odd seconds are no motion.
//
// Fed each second's figure (its pictures a second, whole) while a session is live:
// - the first second with pictures is written, and the screen counts as moving;
// - three seconds in a row with pictures start a motion, and write its figure;
// - while moving, a figure is written when it differs from the one last written by 2 or more and
//   by a quarter of the larger;
// - two seconds in a row without a picture end a motion, and write 0 (also where none came yet),
//   unless 0 was the last written.
class PictureRateLine {
public:
    // The figure to write for a second that brought `pictures`, if any.
    std::optional<int> second(int pictures);
    // A new session: its first pictures are written whatever came before.
    void restart();

private:
    std::optional<int> write(int figure);

    std::optional<int> written_;
    bool pictured_ = false;
    bool moving_ = false;
    int busySeconds_ = 0;
    int stillSeconds_ = 0;
};

} // namespace ryn
