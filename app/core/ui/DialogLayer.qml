pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Torvane

// Draws every popup that the dialog host holds, in the window's overlay.
Item {
    id: layer
    anchors.fill: parent

    Instantiator {
        model: App.dialogs
        // Popups made here have no visual parent of their own: they are shown in this window's overlay.
        delegate: PopupDialog {
            overlayParent: layer.Overlay.overlay
        }
    }
}
