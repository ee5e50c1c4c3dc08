pragma ComponentBehavior: Bound
import QtQuick

// Tells once that the screen holding it has been drawn for the first time.
Item {
    id: first
    property bool done: false
    signal shown()

    Connections {
        target: first.Window.window
        enabled: !first.done
        function onFrameSwapped() {
            first.done = true
            first.shown()
        }
    }
}
