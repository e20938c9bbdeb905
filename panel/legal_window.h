#pragma once

class QQuickWindow;

namespace ryn {

// The licences-and-trademarks window, one for the process: made at the first call, 520 × 560 and
// not resizable, centred on the screen, its title in the language in use then; afterwards
// brought to the front as it was, at its last position. Closing it only hides it. Main thread.
void openLegalWindow();

// The window once made, or null; it lives as long as the application object.
QQuickWindow* legalWindow();

} // namespace ryn
