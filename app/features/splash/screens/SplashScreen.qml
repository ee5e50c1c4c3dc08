pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The first screen: the logo, the name and a spinner while the stored session is probed. Nothing to press.
Screen {
    id: screen
    objectName: "SplashScreen"
    handlesState: false
    color: App.themeX.signInAccent
    controller: SplashController {
        app: App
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
            color: App.themeX.signInOnAccent
            font.pixelSize: 20
            font.weight: Font.DemiBold
            font.letterSpacing: 1.1
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            running: true
            palette.dark: App.themeX.signInOnAccent
            Material.accent: App.themeX.signInOnAccent
        }
    }
}
