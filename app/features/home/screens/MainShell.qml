pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The main screen. Until its tabs exist it shows who is signed in; it already ends the session on the service's word.
Screen {
    id: screen
    objectName: "MainShell"
    handlesState: false
    controller: MainShellController {
        id: controller
        app: App
    }
    header: AppBar {
        title: "Torvane"
        leading: "none"
    }

    ColumnLayout {
        // Centred on the whole window, bar included.
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -(screen.header ? screen.header.height : 0) / 2
        width: Math.min(420, screen.width - 48)
        spacing: 12

        Logo {
            Layout.alignment: Qt.AlignHCenter
            size: 72
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "You are signed in"
            font.pixelSize: 22
            font.bold: true
            color: App.themeX.textPrimary
        }
        AppText {
            objectName: "shellEmail"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: controller.email
            color: App.themeX.textSecondary
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Home, QBank, Learn, Stats and More arrive here."
            color: App.themeX.textSecondary
        }
        Switch {
            objectName: "darkSwitch"
            Layout.alignment: Qt.AlignHCenter
            text: "Dark theme"
            checked: App.themeX.isDark
            onToggled: App.toggleTheme()
        }
    }
}
