pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The screen a signed-in user lives in: the title bar (product name, divider, the tab's title), the five tabs kept
// built in one stack (Home, QBank, Learn, Stats, More) and the navigation bar. The shell's controller holds the
// shown tab, the back rule, the work after the first frame and the session's end; the tabs' controllers are made
// once here (the Learn tab makes its own) and started after the first frame.
Screen {
    id: screen
    objectName: "MainShell"
    handlesState: false
    controller: MainShellController {
        id: shell
        objectName: "shellController"
        app: App
    }

    header: Rectangle {
        objectName: "shellTitleBar"
        implicitHeight: 56
        color: App.themeX.titleBarBackground
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12
            AppText {
                text: "Torvane"
                color: App.themeX.titleBarForeground
                font.pixelSize: 20
                font.bold: true
            }
            Rectangle {
                Layout.preferredWidth: 1
                Layout.preferredHeight: 22
                color: App.themeX.titleBarForeground
                opacity: 0.4
            }
            AppText {
                objectName: "shellTabTitle"
                Layout.fillWidth: true
                text: shell.tabTitle
                color: App.themeX.titleBarForeground
                opacity: 0.85
                font.pixelSize: 16
                elide: Text.ElideRight
            }
        }
    }

    // The controllers the shell places above its tabs: made once, started after the first frame.
    QBankController {
        id: qbank
        objectName: "qbankController"
        app: App
    }
    StatsController {
        id: stats
        objectName: "statsController"
        app: App
    }
    onStarted: {
        qbank.start()
        stats.start()
        learn.startAreas()
    }

    // Back (the Back key, Alt+Left, the mouse's back button) while the shell is the top route; Escape is not back.
    Shortcut {
        sequences: ["Back", "Alt+Left"]
        enabled: App.navigator.currentScreen === "MainShell"
        onActivated: shell.backPressed()
    }
    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: shell.backPressed()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        StackLayout {
            id: tabs
            objectName: "shellTabs"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: shell.index

            HomeTab {}
            QBankTab {
                controller: qbank
                current: shell.index === 1
                focus: shell.index === 1
            }
            LearnTab {
                id: learn
                focus: shell.index === 2
            }
            StatsTab {
                controller: stats
            }
            MoreTab {}
        }

        ShellNavBar {
            Layout.fillWidth: true
            index: shell.index
            onChosen: at => shell.chooseTab(at)
        }
    }
}
