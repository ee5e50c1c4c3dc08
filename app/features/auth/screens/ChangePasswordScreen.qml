pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// A new password from the account e-mail, the current password and the new one twice.
FocusScope {
    id: screen
    focus: true
    objectName: "ChangePasswordScreen"
    property string email
    property bool autoStart: true
    readonly property var auth: App.authController

    ChangePasswordController {
        id: controller
        app: App
        givenEmail: screen.email
        onPasswordsCleared: {
            currentField.clear()
            newField.clear()
            confirmField.clear()
        }
    }

    FirstFrame {
        onShown: if (screen.autoStart) controller.start()
    }

    Keys.onEscapePressed: controller.back()

    Rectangle {
        anchors.fill: parent
        color: App.themeX.bgColor
    }

    ToolBar {
        id: bar
        width: parent.width
        Material.background: "#2A7A74"
        Material.foreground: "white"
        RowLayout {
            anchors.fill: parent
            ToolButton {
                text: "\u2190"
                font.pixelSize: 20
                focusPolicy: Qt.NoFocus
                onClicked: controller.back()
            }
            AppText {
                Layout.fillWidth: true
                text: "Change Password"
                color: "white"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
        }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 40
        clip: true

        ColumnLayout {
            id: column
            // A form column of a readable width, centred on a wide window.
            width: Math.min(parent.width - 40, 480)
            x: (parent.width - width) / 2
            y: 20
            spacing: 12

            AppTextField {
                id: emailField
                objectName: "changeEmailField"
                Layout.fillWidth: true
                placeholderText: "Email"
                text: controller.email
                enabled: !controller.emailLocked
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                focus: !controller.emailLocked
                KeyNavigation.tab: currentField
                onTextEdited: controller.email = text
            }
            AppTextField {
                id: currentField
                objectName: "currentPasswordField"
                Layout.fillWidth: true
                placeholderText: "Current password"
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                inputMethodHints: Qt.ImhNoPredictiveText
                focus: controller.emailLocked
                KeyNavigation.tab: newField
            }
            AppTextField {
                id: newField
                objectName: "newPasswordField"
                Layout.fillWidth: true
                placeholderText: "New password (min 8 chars)"
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                inputMethodHints: Qt.ImhNoPredictiveText
                KeyNavigation.tab: confirmField
            }
            AppTextField {
                id: confirmField
                objectName: "confirmPasswordField"
                Layout.fillWidth: true
                placeholderText: "Confirm new password"
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                inputMethodHints: Qt.ImhNoPredictiveText
                KeyNavigation.tab: updateButton
            }
            AppText {
                Layout.fillWidth: true
                visible: screen.auth !== null && screen.auth.changeError.length > 0
                text: screen.auth ? screen.auth.changeError : ""
                color: "#C0392B"
            }
            AppText {
                Layout.fillWidth: true
                visible: screen.auth !== null && screen.auth.changeSuccess.length > 0
                text: screen.auth ? screen.auth.changeSuccess : ""
                color: "#1B7F4F"
                font.weight: Font.Medium
            }
            Button {
                id: updateButton
                Layout.fillWidth: true
                Layout.preferredHeight: 46
                highlighted: true
                enabled: screen.auth !== null && !screen.auth.changing
                text: screen.auth && screen.auth.changing ? "" : "Update password"
                KeyNavigation.tab: emailField.enabled ? emailField : currentField
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: controller.submit(currentField.text, newField.text, confirmField.text)
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: screen.auth !== null && screen.auth.changing
                    running: visible
                    Material.accent: "white"
                }
            }
            Button {
                Layout.alignment: Qt.AlignHCenter
                visible: screen.auth !== null && screen.auth.changeSuccess.length > 0
                flat: true
                text: "Back to sign in"
                font.capitalization: Font.MixedCase
                onClicked: controller.back()
            }
        }
    }
}
