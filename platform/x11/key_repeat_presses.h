#pragma once

// Xlib's own types stay out of this header (see x_display.h).
struct _XDisplay;

namespace ryn {

// Asks the X server to send a connection a held key's repeats as presses alone (XKB's detectable
// autorepeat), for as long as the connection lives. By default each repeat comes as a release and
// a press with one time stamp, and a toolkit tells the pair from a key let go and pressed again
// only by finding the press already read behind the release; Qt's xcb looks for it once, so a
// pair read from the connection in two pieces goes on as the key let go and pressed anew. False
// where the server offers no such thing: the pairs then still come.
bool repeatKeysAsPresses(_XDisplay* connection);

} // namespace ryn
