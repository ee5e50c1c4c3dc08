import QtQuick
import Torvane

// The dental course list's place in the Learn tab until it is built; its controller is already made and started.
Item {
    id: area
    objectName: "DentalHomeScreen"

    property DentalController controller: null

    EmptyState {
        anchors.fill: parent
        icon: "medical_bag"
        title: "Dental"
        message: "The dental courses and their lessons will be here."
    }
}
