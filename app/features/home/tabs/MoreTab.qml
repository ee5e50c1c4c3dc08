pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The More tab until the settings come: the signed-in address, the dark theme and the sign-out.
FocusScope {
    id: tab
    objectName: "MoreTab"

    MoreTabController {
        id: more
        app: App
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 14

        AppText {
            objectName: "moreEmail"
            Layout.fillWidth: true
            visible: more.email.length > 0
            text: "Signed in as " + more.email
            color: App.themeX.textSecondary
            elide: Text.ElideRight
        }

        Switch {
            objectName: "darkSwitch"
            focus: true
            text: "Dark theme"
            focusPolicy: Qt.TabFocus
            checked: App.themeX.isDark
            onToggled: App.toggleTheme()
            Keys.onReturnPressed: App.toggleTheme()
            Keys.onEnterPressed: App.toggleTheme()
        }

        Button {
            objectName: "signOutButton"
            text: "Sign out"
            icon.source: "qrc:/assets/icons/logout.svg"
            icon.color: App.themeX.destructive
            palette.buttonText: App.themeX.destructive
            focusPolicy: Qt.TabFocus
            onClicked: more.signOut()
            Keys.onReturnPressed: more.signOut()
            Keys.onEnterPressed: more.signOut()
        }

        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 12
            wrapMode: Text.WordWrap
            text: "Settings, your saved questions, highlights and notes, and your signed-in devices will be here."
            color: App.themeX.textSecondary
        }
    }
}
