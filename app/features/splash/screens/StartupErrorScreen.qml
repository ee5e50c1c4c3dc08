pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// Shown instead of the splash when the session could not be prepared at all: the reason and a way out.
Screen {
    id: screen
    objectName: "StartupErrorScreen"
    property string reason

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 48)
        spacing: 16

        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Torvane cannot start"
            font.pixelSize: 22
            font.bold: true
            color: App.themeX.textPrimary
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: screen.reason
            color: App.themeX.textSecondary
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "Quit"
            highlighted: true
            focus: true
            Keys.onReturnPressed: clicked()
            onClicked: App.quit()
        }
    }
}
