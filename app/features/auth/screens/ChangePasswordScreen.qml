pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// A new password from the account e-mail, the current password and the new one twice. Return in a field goes on to
// the next one; in the last one it updates the password, as the button does.
Screen {
    id: screen
    objectName: "ChangePasswordScreen"
    property string email
    readonly property var auth: App.authController
    // The change's state is the authentication controller's, shown by the form itself.
    handlesState: false
    controller: ChangePasswordController {
        id: controller
        app: App
        givenEmail: screen.email
        onPasswordsCleared: {
            currentField.clear()
            newField.clear()
            confirmField.clear()
        }
    }
    // The sign-in screens' teal bar, in both themes.
    header: AppBar {
        title: "Change Password"
        color: App.themeX.signInAccent
        foreground: App.themeX.signInOnAccent
        popOnBack: false
        onBack: controller.back()
    }

    Flickable {
        anchors.fill: parent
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
                Keys.onReturnPressed: currentField.forceActiveFocus()
                Keys.onEnterPressed: currentField.forceActiveFocus()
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
                Keys.onReturnPressed: newField.forceActiveFocus()
                Keys.onEnterPressed: newField.forceActiveFocus()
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
                Keys.onReturnPressed: confirmField.forceActiveFocus()
                Keys.onEnterPressed: confirmField.forceActiveFocus()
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
                Keys.onReturnPressed: updateButton.submit()
                Keys.onEnterPressed: updateButton.submit()
            }
            AppText {
                Layout.fillWidth: true
                visible: screen.auth !== null && screen.auth.changeError.length > 0
                text: screen.auth ? screen.auth.changeError : ""
                color: App.themeX.errorText
            }
            AppText {
                Layout.fillWidth: true
                visible: screen.auth !== null && screen.auth.changeSuccess.length > 0
                text: screen.auth ? screen.auth.changeSuccess : ""
                color: App.themeX.successText
                font.weight: Font.Medium
            }
            Button {
                id: updateButton
                Layout.fillWidth: true
                Layout.preferredHeight: 46
                highlighted: true
                enabled: screen.auth !== null && !screen.auth.changing
                text: screen.auth && screen.auth.changing ? "" : "Update password"
                KeyNavigation.tab: backButton
                Keys.onReturnPressed: updateButton.submit()
                Keys.onEnterPressed: updateButton.submit()
                onClicked: controller.submit(currentField.text, newField.text, confirmField.text)
                // What the button and Return in the last field do, while no change runs.
                function submit() {
                    if (updateButton.enabled)
                        controller.submit(currentField.text, newField.text, confirmField.text)
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: screen.auth !== null && screen.auth.changing
                    running: visible
                    Material.accent: App.themeX.signInOnAccent
                }
            }
            Button {
                id: backButton
                objectName: "backToSignInButton"
                Layout.alignment: Qt.AlignHCenter
                visible: screen.auth !== null && screen.auth.changeSuccess.length > 0
                flat: true
                KeyNavigation.tab: emailField.enabled ? emailField : currentField
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                text: "Back to sign in"
                font.capitalization: Font.MixedCase
                onClicked: controller.back()
            }
        }
    }
}
