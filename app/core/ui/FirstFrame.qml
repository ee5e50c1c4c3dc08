pragma ComponentBehavior: Bound
import QtQuick

// Tells once that the screen holding it has been drawn for the first time. The news comes at the next turn of the
// event loop, after the swap has been handled: QML handlers of a signal run before C++ ones, and work started here
// (a screen's controller) would otherwise hold up everyone else who waits for that frame.
Item {
    id: first
    property bool done: false
    signal shown()

    function announce() {
        first.shown()
    }

    Connections {
        target: first.Window.window
        enabled: !first.done
        function onFrameSwapped() {
            first.done = true
            // Qt 6.4's linter cannot tell that Qt.callLater is a method.
            Qt.callLater(first.announce) // qmllint disable type
        }
    }
}
