pragma ComponentBehavior: Bound
import QtQuick
import Torvane

// The window's snack bar.
Rectangle {
    id: bar
    objectName: "snackbar"
    visible: opacity > 0
    opacity: App.snackbars.shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    width: Math.min(560, parent.width - 32)
    height: message.implicitHeight + 28
    radius: 6
    color: App.themeX.snackBarBackground

    AppText {
        id: message
        anchors.fill: parent
        anchors.margins: 14
        verticalAlignment: Text.AlignVCenter
        text: App.snackbars.text
        color: App.themeX.snackBarText
    }
}
