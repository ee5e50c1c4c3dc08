import QtQuick
import Torvane

// The lecture browser's place in the Learn tab until it is built; its controller is already made and started.
Item {
    id: area
    objectName: "LecturesTree"

    property LectureController controller: null

    EmptyState {
        anchors.fill: parent
        icon: "play_lesson"
        title: "Lectures"
        message: "Browse every source, subject and chapter here, stream a lecture or keep it for offline viewing."
    }
}
