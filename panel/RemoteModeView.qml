import QtQuick
import Ryn.Panel

// The remote panel: the saved machines and their screens, framed by the scaffold without a
// settings button. The frame stands; the content comes with the remote panel.
ModeScaffold {
    subtitle: "Máy này đi điều khiển máy khác"
}
