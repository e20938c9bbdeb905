import QtQuick
import Ryn.Panel

// The host panel: this machine's ID and passcode, its stream and its current viewer, framed by the
// scaffold with the settings button. The frame stands; the content comes with the host panel.
ModeScaffold {
    subtitle: L10n.t("app.tagline.client")
}
