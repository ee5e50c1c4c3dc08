pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The first screen: the logo, the name and a spinner while the stored session is probed. Nothing to press.
FocusScope {
    id: screen
    focus: true
    objectName: "SplashScreen"
    property bool autoStart: true

    SplashController {
        id: controller
        app: App
    }

    FirstFrame {
        onShown: if (screen.autoStart) controller.start()
    }

    Rectangle {
        anchors.fill: parent
        color: "#2A7A74"
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 20

        Logo {
            Layout.alignment: Qt.AlignHCenter
            size: 96
        }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: "Torvane"
            color: "white"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            font.letterSpacing: 1.1
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            running: true
            palette.dark: "white"
            Material.accent: "white"
        }
    }
}
