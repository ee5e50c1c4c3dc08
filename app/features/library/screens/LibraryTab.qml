import QtQuick
import Torvane

// The library's place in the Learn tab until it is built; its controller is already made and started.
Item {
    id: area
    objectName: "LibraryTab"

    property LibraryController controller: null

    EmptyState {
        anchors.fill: parent
        icon: "local_library"
        title: "Library"
        message: "Your books and their notes will be here, to read online or offline."
    }
}
