#pragma once

#include "viewer/window/panel_model.h"

namespace ryn {

// The more panel: sending a file, showing the other machine's own cursor too, and disconnecting.
// The cursor choice is stored for every later session and goes to the host in the client's next
// link profile, which is sent at once. Main thread.
class MorePanelModel : public PanelModel {
    Q_OBJECT
    QML_ELEMENT

public:
    using PanelModel::PanelModel;

    Q_INVOKABLE void sendFile();
    Q_INVOKABLE void toggleOtherCursor();
    Q_INVOKABLE void disconnect();
};

} // namespace ryn
