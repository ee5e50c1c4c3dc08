pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The root screen. Until the start-up sequence routes to the first screen it shows the product's name.
Item {
    id: root
    objectName: "torvaneRoot"
    Material.accent: "#2A7A74"

    Rectangle {
        anchors.fill: parent
        color: "#F4F8F8"
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Torvane"
            textFormat: Text.PlainText
            font.pixelSize: 40
            font.weight: Font.DemiBold
            color: "#2A7A74"
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Preparing your study space…")
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: "#45615F"
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: true
        }
    }
}
