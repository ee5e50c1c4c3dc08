pragma ComponentBehavior: Bound
import QtQuick
import Torvane

// Draws every popup that the dialog host holds, in the window's overlay.
Item {
    Instantiator {
        model: App.dialogs
        delegate: PopupDialog {}
    }
}
