pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The main screen. Until the tab bar exists it shows the QBank tab under a bar with the signed-in address and the
// theme switch; it already ends the session on the service's word.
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
        subtitle: controller.email
        leading: "none"
        Switch {
            objectName: "darkSwitch"
            text: "Dark theme"
            focusPolicy: Qt.TabFocus
            checked: App.themeX.isDark
            onToggled: App.toggleTheme()
        }
    }

    // The bank list's data, made once for the shell's life and started with it.
    QBankController {
        id: qbank
        objectName: "qbankController"
        app: App
    }
    onStarted: qbank.start()

    QBankTab {
        anchors.fill: parent
        focus: true
        controller: qbank
    }
}
